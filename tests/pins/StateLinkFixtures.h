// Helpers of the state-link tests: a plain pin of the test real type that
// records what it receives, a component that publishes one, a form, and a
// listener that counts the dispatchers freed.
#pragma once

#include "PinFixtures.h"
#include "pins/XNStateLinks.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace PinTests {

/// A plain pin (kind ptState) that sends and takes the test real type and
/// records what it receives. OnReceive (optional) runs on every delivery.
class TTestStatePin : public TXNPin, public virtual IXNTestRealStream
{
  ZR_CLASS(TTestStatePin, TXNPin)
public:
  TTestStatePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState) override;

  std::vector<TDelivery> Deliveries() const;
  Integer DeliveryCount() const;
  void ClearDeliveries();
  std::function<void(TTestStatePin&)> OnReceive;

private:
  mutable std::mutex FLock;
  std::vector<TDelivery> FDeliveries; // guarded by FLock
};

/// A component with its lock and one plain pin, published as State.
class TStateBox : public TComponent
{
  ZR_CLASS(TStateBox, TComponent)
public:
  explicit TStateBox(TComponent* AOwner);
  ~TStateBox() override;
  TTestStatePin* GetState() const { return FState.get(); }

  const TRef<TXNLock> FLock;
  TObjectPtr<TTestStatePin> FState;
};

/// Counts the dispatchers made and freed while it listens.
class TDispatcherCounter : public TXNListener
{
public:
  void DispatcherCreated(TXNStateDispatcher*) override { ++Created; }
  void DispatcherDestroying(TXNStateDispatcher*, Boolean) override { ++Destroyed; }
  std::atomic<Integer> Created{0};
  std::atomic<Integer> Destroyed{0};
};

/// Adds a listener for the life of the object.
template <class T>
class TListening
{
public:
  TListening() : Listener(FirstRef(new T)) { XNAddListener(TRef<IXNListener>(Listener.Get())); }
  ~TListening() { XNRemoveListener(TRef<IXNListener>(Listener.Get())); }
  TListening(const TListening&) = delete;
  TListening& operator=(const TListening&) = delete;
  T* operator->() const { return Listener.Get(); }
  TRef<T> Listener;
};

} // namespace PinTests
