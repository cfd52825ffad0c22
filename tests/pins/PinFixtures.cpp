/*
 * Implements the pin test helpers. The registry's send functions turn a generic delivery into a
 * call on whichever test stream interface the handler answers to, and sinks record each delivery
 * before answering. TTestBox wires its input to its output for pass-through, and TTestIntToReal
 * counts conversions and live instances. A global test environment starts the pin library and
 * registers both types and the converter before any test runs, then stops the library after all
 * tests.
 */
#include "PinFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace PinTests {

// A handler that does not answer to the real interface gets no call and yields a default result.
TXNNotifyResult SendReal(TXNPin* /*ASender*/, IXNStream* AHandler, PDataTypeID /*ADataTypeID*/,
                         IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  TRef<IXNTestRealStream> S = Query<IXNTestRealStream>(AHandler);
  return S ? S->ReceiveReal(AOperation, AState) : TXNNotifyResult{};
}

TXNNotifyResult SendInt(TXNPin* /*ASender*/, IXNStream* AHandler, PDataTypeID /*ADataTypeID*/,
                        IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  TRef<IXNTestIntStream> S = Query<IXNTestIntStream>(AHandler);
  return S ? S->ReceiveInt(AOperation, AState) : TXNNotifyResult{};
}

// -- TTestSink ----------------------------------------------------------------

TTestSink::TTestSink(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, Boolean AAcceptReal,
                     Boolean AAcceptInt)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), AcceptReal(AAcceptReal), AcceptInt(AAcceptInt)
{
}

std::int32_t TTestSink::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  // Each interface is offered only while its Accept flag is set, so clearing AcceptReal makes the
  // sink fall back on the base pin's answer for the real type.
  if (AcceptReal && QueryInterfaceOf<IXNTestRealStream>(this, AIID, AObj))
    return S_OK;
  if (AcceptInt && QueryInterfaceOf<IXNTestIntStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TTestSink::ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  return Receive(KRealType, AOperation, AState);
}

TXNNotifyResult TTestSink::ReceiveInt(IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  return Receive(KIntType, AOperation, AState);
}

TXNNotifyResult TTestSink::Receive(const TGUID& AType, IXNNotifyOperation* AOperation,
                                   TXNNotifyState AState)
{
  {
    std::lock_guard<std::mutex> G(FLock);
    // The mutex is released before OnReceive runs, so a handler that sends back into this sink
    // does not deadlock; the operation ID lets a test match deliveries to one Notify.
    FDeliveries.push_back({AType, AOperation->Instance()->OperationID(), AState});
  }
  if (OnReceive)
    return OnReceive(*this, AOperation, AState);
  return Result;
}

std::vector<TDelivery> TTestSink::Deliveries() const
{
  std::lock_guard<std::mutex> G(FLock);
  return FDeliveries;
}

Integer TTestSink::DeliveryCount() const
{
  std::lock_guard<std::mutex> G(FLock);
  return static_cast<Integer>(FDeliveries.size());
}

void TTestSink::ClearDeliveries()
{
  std::lock_guard<std::mutex> G(FLock);
  FDeliveries.clear();
}

ZR_PUBLISHED(TTestSink)

// -- TTestAnsweringSource -------------------------------------------------------

std::int32_t TTestAnsweringSource::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNTestRealStream>(this, AIID, AObj))
    return S_OK;
  return TXNSourcePin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TTestAnsweringSource::ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  // Every real delivery is kept and answered with nrDataChanged, whatever its state.
  Received.push_back({KRealType, AOperation->Instance()->OperationID(), AState});
  return {nrDataChanged};
}

ZR_PUBLISHED(TTestAnsweringSource)

// -- TTestBox -------------------------------------------------------------------

TTestBox::TTestBox(TComponent* AOwner) : TComponent(AOwner), FLock(TXNLock::Create())
{
  FInput.reset(NewObject<TTestSink>(this, TRef<IXNLock>(FLock.Get())));
  FOutput = MakeRealSource(this, TRef<IXNLock>(FLock.Get()));
  // With Forward set, the same operation goes on through the output, but the answer is always the
  // sink's Result, not what the output's sinks returned.
  FInput->OnReceive = [this](TTestSink& ASink, IXNNotifyOperation* AOperation, TXNNotifyState) {
    if (Forward)
      FOutput->Notify(AOperation);
    return ASink.Result;
  };
}

TTestBox::~TTestBox()
{
  // Pins go first, while the rest of the component is whole; the input
  // first, since a delivery into it may still send through the output.
  FInput.reset();
  FOutput.reset();
}

ZR_PUBLISHED(TTestBox,
  ZR_PROPERTY(Input, &TTestBox::GetInput),
  ZR_PROPERTY(Output, &TTestBox::GetOutput))

// -- TTestIntToReal -------------------------------------------------------------

TTestIntToReal::TTestIntToReal(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  // Both pins share the converter's lock; the input accepts only the integer type, and each
  // operation it gets is counted and passed to the real output, whose answer becomes the input's.
  TRef<IXNLock> Lock(GetLock().Get());
  TXNSourcePin* Out = NewObject<TXNSourcePin>(this, Lock);
  Out->AddType(KRealType);
  TTestSink* In = NewObject<TTestSink>(this, Lock, false, true);
  In->OnReceive = [this, Out](TTestSink&, IXNNotifyOperation* AOperation, TXNNotifyState) {
    ++Converted;
    return Out->Notify(AOperation);
  };
  SetPins(In, Out);
  // Live counts converters in existence, so a test can see whether a converter made for a link was
  // freed.
  ++Live;
}

TTestIntToReal::~TTestIntToReal()
{
  --Live;
}

ZR_PUBLISHED(TTestIntToReal)

// -- Helpers --------------------------------------------------------------------

Integer TRecordingListener::Count(const std::string& AEvent) const
{
  std::lock_guard<std::mutex> G(FLock);
  return static_cast<Integer>(std::count(FEvents.begin(), FEvents.end(), AEvent));
}

TObjectPtr<TXNSourcePin> MakeRealSource(TComponent* AOwner, TRef<IXNLock> ALock, Integer AMaxConnections)
{
  TObjectPtr<TXNSourcePin> P(NewObject<TXNSourcePin>(AOwner, std::move(ALock), nullptr, AMaxConnections));
  P->AddType(KRealType);
  return P;
}

namespace {
// Module start-up: the two types with their names and send functions, and
// the converter, before any pin exists.
class TPinEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // The library is started first, because the names, send functions and converter registered
    // next go into it and every pin a test makes needs them.
    XNPinsStart();
    RegisterStreamTypeName(KRealType, "Test Real");
    RegisterStreamTypeSendFunction(KRealType, &SendReal);
    RegisterStreamTypeName(KIntType, "Test Integer");
    RegisterStreamTypeSendFunction(KIntType, &SendInt);
    // A link from an integer source to a real sink is bridged by a TTestIntToReal created by its
    // class.
    RegisterFormatConverter(KIntType, KRealType, &TTestIntToReal::StaticClass());
  }
  void TearDown() override { XNPinsStop(); }
};
// Adding the environment at static initialisation makes gtest run SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const GEnvironment =
    ::testing::AddGlobalTestEnvironment(new TPinEnvironment);
} // namespace

} // namespace PinTests
