/*
 * Implements the recording test pin and the component that owns one. Each real-type delivery is
 * appended under the pin's own mutex as the type, the operation's ID and the state. TStateBox
 * creates its lock before the pin, so the pin is built sharing that lock.
 */
#include "StateLinkFixtures.h"

namespace PinTests {

ZR_PUBLISHED(TTestStatePin)

TTestStatePin::TTestStatePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock)
    : TXNPin(AOwner, std::move(AOwnerLock))
{
  AddType(KRealType); // served by the registry's send function
}

std::int32_t TTestStatePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNTestRealStream>(this, AIID, AObj))
    return S_OK;
  return TXNPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TTestStatePin::ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  // OnReceive runs before FLock is taken, so the callback may call Deliveries or DeliveryCount
  // without blocking on the non-recursive mutex.
  if (OnReceive)
    OnReceive(*this);
  std::lock_guard<std::mutex> G(FLock);
  FDeliveries.push_back({KRealType, AOperation->Instance()->OperationID(), AState});
  return {};
}

std::vector<TDelivery> TTestStatePin::Deliveries() const
{
  std::lock_guard<std::mutex> G(FLock);
  // Returns a copy, so the caller can inspect it after the lock is released.
  return FDeliveries;
}

Integer TTestStatePin::DeliveryCount() const
{
  std::lock_guard<std::mutex> G(FLock);
  return static_cast<Integer>(FDeliveries.size());
}

void TTestStatePin::ClearDeliveries()
{
  std::lock_guard<std::mutex> G(FLock);
  FDeliveries.clear();
}

ZR_PUBLISHED(TStateBox, ZR_PROPERTY(State, &TStateBox::GetState))

TStateBox::TStateBox(TComponent* AOwner)
    : TComponent(AOwner), FLock(TXNLock::Create()),
      FState(NewObject<TTestStatePin>(this, TRef<IXNLock>(FLock.Get())))
{
}

TStateBox::~TStateBox()
{
  // The pin is freed in the destructor body, while FLock and the component itself are still alive.
  FState.reset();
}

} // namespace PinTests
