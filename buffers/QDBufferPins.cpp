// The buffer pins: the source that submits buffers and replays its last
// start to sinks linked later, the sink that hands everything to its owner,
// and their typed variants.
//
// A new link reaches a source in two steps, whichever side linked: AddLink
// (the entry exists, nothing delivered yet), then NotifyNewLink (the first
// delivery). The source notes the sink in the first step and serves the
// replay and the connect event in the second, so that a type change, which
// repeats only the second step, replays nothing.
#include "buffers/QDStreamTypes.h"

#include <algorithm>

namespace {

// The module's start by its first buffer pin; stopped when the program ends.
struct TBufferPinsUnit
{
  // The module starts when the first buffer pin is built and stops when this static object is
  // destroyed as the program exits.
  TBufferPinsUnit() { QDStreamTypesStart(); }
  ~TBufferPinsUnit() { QDStreamTypesStop(); }
  // Not copyable, so start and stop are each paired with one object.
  TBufferPinsUnit(const TBufferPinsUnit&) = delete;
  TBufferPinsUnit& operator=(const TBufferPinsUnit&) = delete;
};

/// Starts the module before the pin's base registers anything, and passes
/// the owner lock on.
TRef<IXNLock> Started(TRef<IXNLock> ALock)
{
  // A function-local static is constructed once, on the first call, even when threads call at
  // once.
  static TBufferPinsUnit Unit;
  // The lock passes through unchanged; calling this in the base initializer makes the module start
  // before the base pin's constructor runs.
  return ALock;
}

// Registered while the program starts, before any thread links pins (the
// registry is read without a lock).
[[maybe_unused]] const bool GStarted = (Started(nullptr), true);

/// Whether AOperation asks a replay to be remembered or forgotten; a
/// supplied buffer, what almost every send carries, is told apart at once.
enum class TStartKind { None, Start, Stop };
TStartKind StartKindOf(IXNNotifyOperation* AOperation) noexcept
{
  if (!AOperation)
    return TStartKind::None;
  // The concrete object is needed so that typeid can compare its exact class before the two slower
  // casts are tried.
  TXNNotifyOperation* Op = AOperation->Instance();
  if (typeid(*Op) == typeid(TXNSuppliedBufferOperation))
    return TStartKind::None;
  // Anything that is neither a start nor a stop, an end-stop for one, leaves the remembered start
  // as it was.
  if (XNOperationAs<TXNStartOperation>(AOperation))
    return TStartKind::Start;
  if (XNOperationAs<TXNStopOperation>(AOperation))
    return TStartKind::Stop;
  return TStartKind::None;
}

/// XNQueryStreamInterface with the GUIDs compared as two words: every
/// delivery asks the receiving pin for its stream interface.
template <class I, class TSelf>
bool QueryStream(TSelf* ASelf, const TGUID& AIID, void** AObj) noexcept
{
  // On a mismatch *AObj is left untouched, and the caller falls back to the next query.
  if (!QDSimpleDataBufferDetail::SameGUID(AIID, I::IID))
    return false;
  I* P = ASelf;
  *AObj = P;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// TQDXNSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNSourcePin)

TQDXNSourcePin::TQDXNSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, TRef<IXNLock> AInputOwnerLock,
                               TQDOperationEvent AOperationEvent, Integer AMaxConnections, TNotifyEvent AOnConnect)
    : TXNSourcePin(AOwner, Started(std::move(AOwnerLock)), std::move(AInputOwnerLock), AMaxConnections),
      FOperationEvent(AOperationEvent), FOnConnect(AOnConnect)
{
  // Every buffer source takes clock and universal streams; typed subclasses add their own ID.
  AddType(XNClockStreamID, MakeEvent<&TQDXNSourcePin::ClockSubmit>(this));
  AddType(XNQDUniversalStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

TQDXNSourcePin::~TQDXNSourcePin() = default;

std::int32_t TQDXNSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDGenericStream>(this, AIID, AObj))
    return S_OK;
  // What a buffer sink sends back comes over the universal type.
  if (QDSimpleDataBufferDetail::SameGUID(AIID, XNQDUniversalStreamID)) {
    // The universal ID is answered with the generic stream interface, so a sink on the universal
    // type reaches DispatchData here.
    IXNQDGenericStream* P = this;
    *AObj = P;
    return S_OK;
  }
  return TXNSourcePin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TQDXNSourcePin::SubmitBuffer(IQDData* ABuffer) noexcept
{
  // Without receivers nothing is allocated, and an empty result comes back.
  if (!HasReceivers())
    return {};
  try {
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedBufferOperation>(ABuffer);
    return Notify(Op.Get());
  } catch (...) {
    return {};
  }
}

TXNNotifyResult TQDXNSourcePin::Notify(IXNNotifyOperation* AOperation)
{
  const TStartKind Kind = StartKindOf(AOperation);
  // Plain data skips the lock and the bookkeeping.
  if (Kind == TStartKind::None)
    return TXNSourcePin::Notify(AOperation);
  // Remembered whether or not a receiver raised: the start was sent.
  auto Remember = [&] {
    // FKJDataSection guards both FStartOperation and FNewSinks, which the link methods read.
    std::lock_guard<TXNCriticalSection> Guard(FKJDataSection);
    if (Kind == TStartKind::Start)
      FStartOperation = TRef<IXNNotifyOperation>(AOperation);
    else
      FStartOperation = nullptr;
  };
  TXNNotifyResult Result;
  try {
    // The remembered start changes only after the send, so during it the previous start is still
    // what a replay would use.
    Result = TXNSourcePin::Notify(AOperation);
  } catch (...) {
    Remember();
    throw;
  }
  Remember();
  return Result;
}

void TQDXNSourcePin::Stop()
{
  // The stop goes through Notify and so clears the remembered start; end-stop and file-end
  // operations keep it.
  Notify(XNNewOperation<TXNStopOperation>());
}

void TQDXNSourcePin::EndStop()
{
  Notify(XNNewOperation<TXNEndStopOperation>());
}

void TQDXNSourcePin::FileEndNoStop()
{
  Notify(XNNewOperation<TXNFileEndNoStopOperation>());
}

TRef<IXNNotifyOperation> TQDXNSourcePin::StartOperation() const
{
  std::lock_guard<TXNCriticalSection> Guard(FKJDataSection);
  // The counted reference is copied while the lock is held, so it stays valid after the lock is
  // released.
  return FStartOperation;
}

TXNNotifyResult TQDXNSourcePin::DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                             TXNNotifyState State)
{
  // Without an operation event the data is dropped with an empty result.
  if (FOperationEvent)
    return FOperationEvent(this, DataTypeID, Operation, State);
  return {};
}

TXNNotifyResult TQDXNSourcePin::BufferSubmit(IXNStream* Handler, PDataTypeID DataTypeID,
                                             IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // A new-link delivery carries nothing here: NotifyNewLink sends the replay itself.
  if (State.Contains(nsNewLink))
    return {};
  // The generic stream is tried first, then the plain data stream, then SubmitOther, which a
  // subclass may override.
  if (IXNQDGenericStream* G = XNStreamAs<IXNQDGenericStream>(Handler))
    return G->DispatchData(DataTypeID, Operation, State);
  if (IXNDataStream* D = XNStreamAs<IXNDataStream>(Handler))
    return D->DispatchData(DataTypeID, Operation, State);
  return SubmitOther(Handler, DataTypeID, Operation, State);
}

TXNNotifyResult TQDXNSourcePin::ClockSubmit(IXNStream* Handler, PDataTypeID DataTypeID,
                                            IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // Unlike BufferSubmit, a new-link delivery is passed to the clock stream too.
  if (IXNClockStream* C = XNStreamAs<IXNClockStream>(Handler))
    return C->DispatchData(DataTypeID, Operation, State);
  return {};
}

TXNNotifyResult TQDXNSourcePin::SubmitOther(IXNStream* /*Handler*/, PDataTypeID /*DataTypeID*/,
                                            IXNNotifyOperation* /*Operation*/, TXNNotifyState /*State*/)
{
  return {};
}

void TQDXNSourcePin::AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin)
{
  // The base adds the entry first; nothing is delivered until NotifyNewLink.
  TXNSourcePin::AddLink(APin, ANotifyAfterPin);
  // A sink is noted only when it passes these checks, so otherwise NotifyNewLink finds nothing and
  // neither replays nor raises the connect event.
  if (!APin || !ServesLinkSignals() || !ConnectionPinOf(APin))
    return; // refused, or a converter's output
  std::lock_guard<TXNCriticalSection> Guard(FKJDataSection);
  // A sink is noted once even if AddLink is called again for it.
  if (std::find(FNewSinks.begin(), FNewSinks.end(), APin) == FNewSinks.end())
    FNewSinks.push_back(APin);
}

void TQDXNSourcePin::NotifyNewLink(TXNBasicPin* ASink)
{
  TXNSourcePin::NotifyNewLink(ASink);
  TRef<IXNNotifyOperation> Start;
  {
    std::lock_guard<TXNCriticalSection> Guard(FKJDataSection);
    auto It = std::find(FNewSinks.begin(), FNewSinks.end(), ASink);
    // Only a sink noted by AddLink gets the replay, and it is removed once served, so a second
    // NotifyNewLink for it does nothing.
    if (It == FNewSinks.end())
      return; // a type change, not a new link
    FNewSinks.erase(It);
    // The start is copied under the lock and sent after it is released, so sink code never runs
    // while FKJDataSection is held.
    Start = FStartOperation;
  }
  if (Start)
    SendToSinkAlone(ASink, Start.Get(), true);
  // The connect event follows the replay, once per new link.
  if (FOnConnect)
    FOnConnect(this);
}

void TQDXNSourcePin::RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder)
{
  // The sink leaves by itself (our own unlinks come here with FInDisconnect
  // set, after their stop): it gets its stop while the link still exists.
  if (APin && ServesLinkSignals() && !FInDisconnect.load(std::memory_order_acquire) && ConnectionPinOf(APin))
    StopSink(APin);
  {
    std::lock_guard<TXNCriticalSection> Guard(FKJDataSection);
    // A link removed between AddLink and NotifyNewLink leaves no stale entry behind.
    FNewSinks.erase(std::remove(FNewSinks.begin(), FNewSinks.end(), APin), FNewSinks.end());
  }
  // The base unlinks last, so the stop was sent while the link still existed.
  TXNSourcePin::RemoveLink(APin, AKeepPlaceholder);
}

void TQDXNSourcePin::DisconnectFrom(TXNBasicPin* AOtherPin)
{
  // As in RemoveLink, the stop goes out before the base removes the link.
  if (AOtherPin && ServesLinkSignals() && ConnectionPinOf(AOtherPin))
    StopSink(AOtherPin);
  TXNSourcePin::DisconnectFrom(AOtherPin);
}

void TQDXNSourcePin::Disconnect()
{
  if (ServesLinkSignals()) {
    std::vector<TXNBasicPin*> Sinks;
    // GetSink is read until it returns null; the stops are sent only once the list has been
    // copied.
    for (Integer I = 0;; ++I) {
      TXNBasicPin* S = GetSink(I);
      if (!S)
        break;
      Sinks.push_back(S);
    }
    for (TXNBasicPin* S : Sinks)
      if (ConnectionPinOf(S))
        StopSink(S);
  }
  TXNSourcePin::Disconnect();
}

void TQDXNSourcePin::StopSink(TXNBasicPin* ASink) noexcept
{
  // Not into objects on their way out.
  if (IsPinDestroying() || IsOwnerDestroying() || ASink->IsPinDestroying() || ASink->IsOwnerDestroying())
    return;
  try {
    // A fresh stop goes to this sink alone rather than through Notify, so the remembered start
    // stays for the other sinks.
    const TRef<IXNNotifyOperation> Stop = XNNewOperation<TXNStopOperation>();
    SendToSinkAlone(ASink, Stop.Get(), false);
  } catch (...) {
  }
}

void TQDXNSourcePin::SendToSinkAlone(TXNBasicPin* ASink, IXNNotifyOperation* AOperation, Boolean AReplay) noexcept
{
  try {
    // Without a connection pin the sink is not reached, and nothing is sent.
    TXNBasicPin* Through = ConnectionPinOf(ASink);
    if (!Through)
      return;
    // A converter is looked for only when the sink is reached through another pin.
    TXNFormatConverter* C = Through != ASink ? XNPinConverter(Through) : nullptr;
    TXNSourcePin* Out = C ? C->OutputPin() : nullptr;
    // With no converter, or a converter whose output serves this sink only, the operation goes
    // through this pin's own SendOperation.
    if (Out && Out->GetSinkCount() > 1) {
      // The converter serves other sinks too: its output serves this one
      // alone, with what it passed on last for a replay.
      TRef<IXNNotifyOperation> Op(AOperation);
      // For a replay, the converter output's remembered start, when there is one, replaces ours,
      // so the sink gets the start in its own type; a stop is sent as is.
      if (AReplay)
        if (auto* QOut = dynamic_cast<TQDXNSourcePin*>(Out))
          if (TRef<IXNNotifyOperation> Passed = QOut->StartOperation())
            Op = Passed;
      Out->SendOperation(ASink, Op.Get());
      return;
    }
    SendOperation(ASink, AOperation);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Typed sources
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNBinarySourcePin)

TQDXNBinarySourcePin::TQDXNBinarySourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                           TRef<IXNLock> AInputOwnerLock, TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  // Besides the clock and universal types from the base, binary sinks link here and get buffers
  // through BufferSubmit.
  AddType(XNQDBinaryStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNBinarySourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDBinaryStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TQDXNRealSourcePin)

TQDXNRealSourcePin::TQDXNRealSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, TRef<IXNLock> AInputOwnerLock,
                                       TQDOperationEvent AOperationEvent, Boolean AUseFloat)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  // With AUseFloat a float link is offered as well, and it gets only the last value of each
  // buffer.
  if (AUseFloat)
    AddType(XNFloatStreamID, MakeEvent<&TQDXNRealSourcePin::LastValueSubmit>(this));
  AddType(XNQDRealStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNRealSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDRealStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TQDXNRealSourcePin::LastValueSubmit(IXNStream* Handler, PDataTypeID DataTypeID,
                                                    IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // Only supplied real buffers reach the value streams; starts, stops and new-link deliveries
  // return an empty result.
  if (State.Contains(nsNewLink))
    return {};
  auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(Operation);
  if (!Supplied)
    return {};
  const TRef<IQDRealBuffer> Buffer = Query<IQDRealBuffer>(Supplied->Buffer);
  if (!Buffer)
    return {};
  const Cardinal Size = Buffer->GetSize();
  if (Size == 0)
    return {}; // no last element: nothing to say
  // For a buffer holding 1.5, 2 and 4, Size is 3 and Last is 4.
  const Real Last = Buffer->Read()[Size - 1];
  // A real stream gets the value as a Real; only when there is none is it narrowed to Single for a
  // float stream.
  if (IXNRealStream* R = XNStreamAs<IXNRealStream>(Handler)) {
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(Last);
    return R->DispatchData(DataTypeID, Op.Get(), State);
  }
  if (IXNFloatStream* F = XNStreamAs<IXNFloatStream>(Handler)) {
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedSingleOperation>(static_cast<Single>(Last));
    return F->DispatchData(DataTypeID, Op.Get(), State);
  }
  return {};
}

ZR_PUBLISHED(TQDXNStringSourcePin)

TQDXNStringSourcePin::TQDXNStringSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                           TRef<IXNLock> AInputOwnerLock, TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  // Plain string sinks get the text operations; QD string sinks get buffers through BufferSubmit.
  AddType(XNStringStreamID, MakeEvent<&TQDXNStringSourcePin::StringSubmit>(this));
  AddType(XNQDStringStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNStringSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDStringStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TQDXNStringSourcePin::SubmitString(const std::string& AText) noexcept
{
  // No receivers: nothing is allocated; any exception on the way yields an empty result.
  if (!HasReceivers())
    return {};
  try {
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedStringOperation>(AText);
    return Notify(Op.Get());
  } catch (...) {
    return {};
  }
}

TXNNotifyResult TQDXNStringSourcePin::StringSubmit(IXNStream* Handler, PDataTypeID DataTypeID,
                                                   IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // Starts, stops and new-link deliveries never reach a plain string stream.
  if (State.Contains(nsNewLink) || !XNOperationAs<TXNSuppliedOperation>(Operation))
    return {};
  if (IXNStringStream* S = XNStreamAs<IXNStringStream>(Handler))
    return S->DispatchData(DataTypeID, Operation, State);
  return {};
}

ZR_PUBLISHED(TQDXNRealMatrixSourcePin)

TQDXNRealMatrixSourcePin::TQDXNRealMatrixSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                   TRef<IXNLock> AInputOwnerLock, TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  AddType(XNQDRealMatrixStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNRealMatrixSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDRealMatrixStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TQDXNIntegerSourcePin)

TQDXNIntegerSourcePin::TQDXNIntegerSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                             TRef<IXNLock> AInputOwnerLock, TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  AddType(XNQDIntegerStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNIntegerSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDIntegerStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TQDXNComplexSourcePin)

TQDXNComplexSourcePin::TQDXNComplexSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                             TRef<IXNLock> AInputOwnerLock, TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent)
{
  AddType(XNQDComplexStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(this));
}

std::int32_t TQDXNComplexSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDComplexStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

// ---------------------------------------------------------------------------
// TQDXNSinkPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNSinkPin)

TQDXNSinkPin::TQDXNSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, TQDOperationEvent AOperationEvent,
                           TNotifyEvent AOnConnect, TNotifyEvent AOnDisconnect)
    : TXNSinkPin(AOwner, Started(std::move(AOwnerLock))), FOperationEvent(AOperationEvent), FOnConnect(AOnConnect),
      FOnDisconnect(AOnDisconnect)
{
  SetIgnoreUpstream(true);
  AddType(XNQDUniversalStreamID, MakeEvent<&TQDXNSinkPin::SinkSubmit>(this));
}

Boolean TQDXNSinkPin::TakesAnyBuffer() const noexcept
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  // A typed sink adds its own ID beside the universal one, so Count is 2 and this is false; only a
  // plain TQDXNSinkPin takes any buffer.
  return FStreamType.Count() == 1 && FStreamType.GetID(0) == XNQDUniversalStreamID;
}

std::int32_t TQDXNSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryStream<IXNQDGenericStream>(this, AIID, AObj))
    return S_OK;
  // Answered only while TakesAnyBuffer holds, so a typed sink is not offered buffers of other
  // types.
  if (QDSimpleDataBufferDetail::SameGUID(AIID, XNQDUniversalStreamID) && TakesAnyBuffer()) {
    IXNQDGenericStream* P = this;
    *AObj = P;
    return S_OK;
  }
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TQDXNSinkPin::DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                           TXNNotifyState State)
{
  if (FOperationEvent)
    return FOperationEvent(this, DataTypeID, Operation, State);
  return {};
}

TXNNotifyResult TQDXNSinkPin::MasterPump(TObject* ASender)
{
  return Notify(XNNewOperation<TXNMasterPumpOperation>(ASender));
}

TXNNotifyResult TQDXNSinkPin::SinkSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                         TXNNotifyState State)
{
  // New-link deliveries are dropped; the source's replay comes in as an ordinary delivery.
  if (State.Contains(nsNewLink))
    return {};
  if (IXNQDGenericStream* G = XNStreamAs<IXNQDGenericStream>(Handler))
    return G->DispatchData(DataTypeID, Operation, State);
  return {};
}

Boolean TQDXNSinkPin::ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  // Through a converter the link is made by a nested call (the converter's
  // output links itself here): only the outermost call raises the events.
  const Boolean Outermost = FLinkDepth++ == 0;
  TXNBasicPin* Before = Outermost ? FRealSourcePin.load(std::memory_order_acquire) : nullptr;
  Boolean Result;
  try {
    Result = TXNSinkPin::ConnectAfter(AOtherPin, ANotifyAfterPin);
  } catch (...) {
    // The depth is restored on a throw too; no link events are raised then.
    --FLinkDepth;
    throw;
  }
  --FLinkDepth;
  if (Outermost)
    RaiseLinkEvents(Before);
  return Result;
}

void TQDXNSinkPin::RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder)
{
  TXNBasicPin* Before = FRealSourcePin.load(std::memory_order_acquire);
  TXNSinkPin::RemoveLink(APin, AKeepPlaceholder);
  // A removal made inside a ConnectAfter leaves the events to the outer call, which compares
  // against the source it saw first.
  if (FLinkDepth == 0)
    RaiseLinkEvents(Before);
}

void TQDXNSinkPin::RaiseLinkEvents(TXNBasicPin* ABefore)
{
  TXNBasicPin* Now = FRealSourcePin.load(std::memory_order_acquire);
  // Unchanged source: no events; a change from one source to another raises the disconnect first,
  // then the connect.
  if (Now == ABefore)
    return;
  if (ABefore && FOnDisconnect)
    FOnDisconnect(this);
  if (Now && FOnConnect)
    FOnConnect(this);
}

// ---------------------------------------------------------------------------
// Typed sinks
// ---------------------------------------------------------------------------

#define QD_TYPED_SINK(CLASS, STREAM, ID)                                                                        \
  ZR_PUBLISHED(CLASS)                                                                                          \
  CLASS::CLASS(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, TQDOperationEvent AOperationEvent)              \
      : TQDXNSinkPin(AOwner, std::move(AOwnerLock), AOperationEvent)                                           \
  {                                                                                                            \
    AddType(ID, MakeEvent<&TQDXNSinkPin::SinkSubmit>(this));                                                   \
  }                                                                                                            \
  std::int32_t CLASS::QueryInterface(const TGUID& AIID, void** AObj) noexcept                                  \
  {                                                                                                            \
    if (QueryStream<STREAM>(this, AIID, AObj))                                                                 \
      return S_OK;                                                                                             \
    return TQDXNSinkPin::QueryInterface(AIID, AObj);                                                           \
  }

// Each expansion adds its typed ID to the universal one from TQDXNSinkPin and answers its typed
// stream interface before the base's queries.
QD_TYPED_SINK(TQDXNIntegerSinkPin, IXNQDIntegerStream, XNQDIntegerStreamID)
QD_TYPED_SINK(TQDXNRealSinkPin, IXNQDRealStream, XNQDRealStreamID)
QD_TYPED_SINK(TQDXNComplexSinkPin, IXNQDComplexStream, XNQDComplexStreamID)
QD_TYPED_SINK(TQDXNBinarySinkPin, IXNQDBinaryStream, XNQDBinaryStreamID)
QD_TYPED_SINK(TQDXNStringSinkPin, IXNQDStringStream, XNQDStringStreamID)
QD_TYPED_SINK(TQDXNRealMatrixSinkPin, IXNQDRealMatrixStream, XNQDRealMatrixStreamID)

#undef QD_TYPED_SINK
