// The typed source and sink pins of the standard streams.
//
// A source's submit functions test which stream interfaces the receiving pin
// implements and hand it the operation, or, for the first delivery over a
// new link, an operation with the source's current value. Sinks store what
// they take and raise their event; they take no lock (the sender holds none
// of theirs either).
#include "pins/XNStdTypes.h"

#include <cmath>

namespace {

/// A new value that SetValue sends: a number that differs from the value
/// held, or any number when a NaN is held. A NaN is never sent.
template <class T>
Boolean FloatChanges(T ANew, T AOld) noexcept
{
  // A NaN argument is turned down before anything else, so SetValue never sends a NaN, though
  // SubmitFloat or SubmitReal called directly still can. For example, held 1.5 and new 1.5 gives
  // false; held NaN and new 2.0 gives true. Held 0.0 and new -0.0 gives false, because the two
  // compare equal, so a sign change of zero is not sent.
  if (std::isnan(ANew))
    return false;
  return std::isnan(AOld) || ANew != AOld;
}

/// The common shape of a submit function once the handler's interface is
/// known: the source's notification event answers in place of the pin; the
/// first delivery over a new link carries the current value (AMakeCurrent);
/// anything else is handed on as it is.
template <class I, class TEventT, class F>
TXNNotifyResult Serve(I* AHandler, const TEventT& AEvent, PDataTypeID ADataTypeID,
                      IXNNotifyOperation* AOperation, TXNNotifyState AState, F AMakeCurrent)
{
  // With an event set, the event's result is returned and Serve itself dispatches nothing: neither
  // the handler's DispatchData nor AMakeCurrent is called.
  if (AEvent)
    return AEvent(AHandler, ADataTypeID, AOperation, AState);
  // A new link gets a freshly built operation carrying the source's current value, not the
  // operation that came with it, so the receiver starts from the stored state.
  if (AState.Contains(nsNewLink)) {
    // The made operation is held in a TRef for the duration of the DispatchData call.
    const TRef<IXNNotifyOperation> Current = AMakeCurrent();
    AHandler->DispatchData(ADataTypeID, Current.Get(), AState);
  } else {
    AHandler->DispatchData(ADataTypeID, AOperation, AState);
  }
  // The handler's own result from DispatchData is discarded, and the empty result is returned in
  // both branches.
  return {};
}

} // namespace

// ---------------------------------------------------------------------------
// TXNClockSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNClockSourcePin)

TXNClockSourcePin::TXNClockSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                     TRef<IXNLock> AInputOwnerLock,
                                     TXNClockPinNotificationEvent APinNotificationEvent)
    : TXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), 0),
      FPinNotificationEvent(APinNotificationEvent)
{
  // The base constructor registers only the clock type; each derived constructor adds its own
  // stream types after this has run.
  AddType(XNClockStreamID, MakeEvent<&TXNClockSourcePin::SubmitClock>(this));
}

// The clock stream interface is answered here, and any other IID falls through to TXNSourcePin.
std::int32_t TXNClockSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNClockStream>(this, AIID, AObj))
    return S_OK;
  return TXNSourcePin::QueryInterface(AIID, AObj);
}

// True when the sink-count hint is nonzero or a dispatcher is set. Both loads are relaxed, so the
// answer can be stale by the time the caller acts on it.
Boolean TXNClockSourcePin::HasReceivers() const noexcept
{
  // The send's own first look: a link made meanwhile is served by the next
  // send.
  return FSinkCountHint.load(std::memory_order_relaxed) != 0 ||
         FDispatcher.load(std::memory_order_relaxed) != nullptr;
}

// A clock operation carries no value, so nothing is stored before the send.
void TXNClockSourcePin::Clock()
{
  SendNew<TXNClockOperation>();
}

// Handlers without IXNClockStream are skipped with an empty result. There is no new-link case,
// since a clock has no current value to replay.
TXNNotifyResult TXNClockSourcePin::SubmitClock(IXNStream* Handler, PDataTypeID DataTypeID,
                                               IXNNotifyOperation* Operation, TXNNotifyState State)
{
  if (IXNClockStream* C = XNStreamAs<IXNClockStream>(Handler))
    C->DispatchData(DataTypeID, Operation, State);
  return {};
}

// The source pin has no data of its own to take in: what reaches it goes to the notification
// event, or is dropped with an empty result when no event is set.
TXNNotifyResult TXNClockSourcePin::DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                                TXNNotifyState State)
{
  if (FPinNotificationEvent)
    return FPinNotificationEvent(this, DataTypeID, Operation, State);
  return {};
}

// ---------------------------------------------------------------------------
// TXNFloatSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNFloatSourcePin)

TXNFloatSourcePin::TXNFloatSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                     TRef<IXNLock> AInputOwnerLock,
                                     TXNFloatPinNotificationEvent APinNotificationEvent)
    : TXNClockSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock)),
      FFloatNotificationEvent(APinNotificationEvent)
{
  // The float type is added next to the clock type registered by TXNClockSourcePin's constructor.
  AddType(XNFloatStreamID, MakeEvent<&TXNFloatSourcePin::SubmitData>(this));
}

// This sends only a real change as FloatChanges judges it. Calling SubmitFloat directly sends even
// an equal value.
void TXNFloatSourcePin::SetValue(Single AValue)
{
  if (FloatChanges(AValue, GetValue()))
    SubmitFloat(AValue);
}

// The value is stored before the send, so a new-link delivery that reads GetValue during or after
// this send builds its operation from this value.
void TXNFloatSourcePin::SubmitFloat(Single AValue)
{
  FValue.store(AValue, std::memory_order_relaxed);
  SendNew<TXNSuppliedSingleOperation>(AValue);
}

// A handler that does not implement IXNFloatStream gets nothing, and an empty result comes back.
TXNNotifyResult TXNFloatSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                              IXNNotifyOperation* Operation, TXNNotifyState State)
{
  IXNFloatStream* F = XNStreamAs<IXNFloatStream>(Handler);
  if (!F)
    return {};
  return Serve(F, FFloatNotificationEvent, DataTypeID, Operation, State,
               [this] { return XNNewOperation<TXNSuppliedSingleOperation>(GetValue()); });
}

// ---------------------------------------------------------------------------
// TXNRealSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNRealSourcePin)

TXNRealSourcePin::TXNRealSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                   TRef<IXNLock> AInputOwnerLock,
                                   TXNPinNotificationEvent APinNotificationEvent)
    : TXNClockSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock)),
      FDataNotificationEvent(APinNotificationEvent)
{
  // SubmitData is virtual: the ranged source serves these types too.
  AddType(XNFloatStreamID, MakeEvent<&TXNRealSourcePin::SubmitData>(this));
  // Both float and real handlers are served by the same SubmitData, which tries the real interface
  // first and narrows to single only for float-only receivers.
  AddType(XNRealStreamID, MakeEvent<&TXNRealSourcePin::SubmitData>(this));
}

// The change test is the same as in TXNFloatSourcePin::SetValue, done in Real precision.
void TXNRealSourcePin::SetValue(Real AValue)
{
  if (FloatChanges(AValue, GetValue()))
    SubmitReal(AValue);
}

// FValue is stored before the send so that new-link replays see this value.
void TXNRealSourcePin::SubmitReal(Real AValue)
{
  FValue.store(AValue, std::memory_order_relaxed);
  SendNew<TXNSuppliedRealOperation>(AValue);
}

// Returns true when the handler took real or float data, and only then sets AResult. A false
// result tells TXNRealRangedSourcePin::SubmitData to try the ranged interface. A TXNRealSinkPin
// answers both interfaces, so it gets the real branch and no precision is lost.
Boolean TXNRealSourcePin::SubmitRealOrFloat(IXNStream* AHandler, PDataTypeID ADataTypeID,
                                            IXNNotifyOperation* AOperation, TXNNotifyState AState,
                                            TXNNotifyResult& AResult)
{
  if (IXNRealStream* R = XNStreamAs<IXNRealStream>(AHandler)) {
    AResult = Serve(R, FDataNotificationEvent, ADataTypeID, AOperation, AState,
                    [this] { return XNNewOperation<TXNSuppliedRealOperation>(GetValue()); });
    return true;
  }
  // This is reached only by handlers without IXNRealStream. A handler with neither interface
  // returns false and leaves AResult untouched.
  IXNFloatStream* F = XNStreamAs<IXNFloatStream>(AHandler);
  if (!F)
    return false;
  // The notification event gets the float handler and the operation unchanged, so any narrowing is
  // left to the event.
  if (FDataNotificationEvent) {
    AResult = FDataNotificationEvent(F, ADataTypeID, AOperation, AState);
    return true;
  }
  // A float receiver gets real values rounded to the nearest single.
  if (AState.Contains(nsNewLink)) {
    // The new-link replay reads the stored real value and narrows it. For example, a stored 0.1
    // goes out as the nearest single, about 0.100000001.
    const TRef<IXNNotifyOperation> Current =
        XNNewOperation<TXNSuppliedSingleOperation>(static_cast<Single>(GetValue()));
    F->DispatchData(ADataTypeID, Current.Get(), AState);
  } else if (auto* R = XNOperationAs<TXNSuppliedRealOperation>(AOperation)) {
    const TRef<IXNNotifyOperation> Narrowed =
        XNNewOperation<TXNSuppliedSingleOperation>(static_cast<Single>(R->Value));
    F->DispatchData(ADataTypeID, Narrowed.Get(), AState);
  } else {
    F->DispatchData(ADataTypeID, AOperation, AState);
  }
  // A float receiver's own dispatch result is not passed back, and the result is empty as in
  // Serve.
  AResult = {};
  return true;
}

// The bool from SubmitRealOrFloat is ignored here: for a handler with neither interface, Result
// keeps its default value.
TXNNotifyResult TXNRealSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                             IXNNotifyOperation* Operation, TXNNotifyState State)
{
  TXNNotifyResult Result;
  SubmitRealOrFloat(Handler, DataTypeID, Operation, State, Result);
  return Result;
}

// ---------------------------------------------------------------------------
// TXNRealRangedSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNRealRangedSourcePin)

TXNRealRangedSourcePin::TXNRealRangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                               TRef<IXNLock> AInputOwnerLock,
                                               TXNPinNotificationEvent APinNotificationEvent)
    : TXNRealSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), APinNotificationEvent)
{
  // The ranged type is registered through the base's SubmitData member pointer, which (being
  // virtual) calls TXNRealRangedSourcePin::SubmitData below.
  AddType(XNRealRangedStreamID, MakeEvent<&TXNRealSourcePin::SubmitData>(this));
}

// A value change goes out as a value-range operation carrying the stored min and max, so ranged
// receivers always see all three together.
void TXNRealRangedSourcePin::SetValue(Real AValue)
{
  if (FloatChanges(AValue, GetValue()))
    SubmitValueRange(AValue, GetMin(), GetMax());
}

// A NaN or unchanged min sends nothing. Otherwise the new min goes out together with the stored
// max as a range-only operation, and the value is left as it is.
void TXNRealRangedSourcePin::SetMin(Real AMin)
{
  if (!FloatChanges(AMin, GetMin()))
    return;
  // SubmitRange stores min and max again, so the order of these stores only matters to readers
  // between the two calls.
  FMin.store(AMin, std::memory_order_relaxed);
  SubmitRange(AMin, GetMax());
}

// This mirrors SetMin: only the max changes, and the stored min is sent with it.
void TXNRealRangedSourcePin::SetMax(Real AMax)
{
  if (!FloatChanges(AMax, GetMax()))
    return;
  FMax.store(AMax, std::memory_order_relaxed);
  SubmitRange(GetMin(), AMax);
}

// All three fields are stored before the send, with no check that AMin <= AMax or that the value
// lies inside the range.
void TXNRealRangedSourcePin::SubmitValueRange(Real AValue, Real AMin, Real AMax)
{
  FValue.store(AValue, std::memory_order_relaxed);
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedRealValueRangeOperation>(AValue, AMin, AMax);
}

// The value is left untouched. Receivers of a range-only operation keep their own last value.
void TXNRealRangedSourcePin::SubmitRange(Real AMin, Real AMax)
{
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedRealRangeOperation>(AMin, AMax);
}

TXNNotifyResult TXNRealRangedSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                                   IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // Real values first: a sink that takes real and ranged real values gets
  // real values.
  TXNNotifyResult Result;
  if (SubmitRealOrFloat(Handler, DataTypeID, Operation, State, Result))
    return Result;
  // This is reached only by handlers that implement neither real nor float, so a ranged sink that
  // also takes reals never gets range operations from here.
  IXNRealRangedStream* R = XNStreamAs<IXNRealRangedStream>(Handler);
  if (!R)
    return {};
  // A new ranged link gets the value and range in one operation, read as three separate relaxed
  // loads.
  return Serve(R, FDataNotificationEvent, DataTypeID, Operation, State, [this] {
    return XNNewOperation<TXNSuppliedRealValueRangeOperation>(GetValue(), GetMin(), GetMax());
  });
}

// ---------------------------------------------------------------------------
// Integer sources
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNIntegerSourcePin)

TXNIntegerSourcePin::TXNIntegerSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                         TRef<IXNLock> AInputOwnerLock,
                                         TXNPinNotificationEvent APinNotificationEvent)
    : TXNClockSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock)),
      FDataNotificationEvent(APinNotificationEvent)
{
  // Only the integer type is registered here; the ranged subclass adds its own.
  AddType(XNIntegerStreamID, MakeEvent<&TXNIntegerSourcePin::SubmitData>(this));
}

// Integers compare exactly, so any differing value is sent, with no NaN rule.
void TXNIntegerSourcePin::SetValue(Integer AValue)
{
  if (AValue != GetValue())
    SubmitInteger(AValue);
}

// FValue is stored before the send so that new-link replays use this value.
void TXNIntegerSourcePin::SubmitInteger(Integer AValue)
{
  FValue.store(AValue, std::memory_order_relaxed);
  SendNew<TXNSuppliedIntegerOperation>(AValue);
}

TXNNotifyResult TXNIntegerSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                                IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // A handler without IXNIntegerStream gets nothing, and an empty result comes back.
  IXNIntegerStream* I = XNStreamAs<IXNIntegerStream>(Handler);
  if (!I)
    return {};
  return Serve(I, FDataNotificationEvent, DataTypeID, Operation, State,
               [this] { return XNNewOperation<TXNSuppliedIntegerOperation>(GetValue()); });
}

// TXNIntRangedSourcePin keeps the integer stream and adds a ranged one, which tries ranged
// handlers first.
ZR_PUBLISHED(TXNIntRangedSourcePin)

TXNIntRangedSourcePin::TXNIntRangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                             TRef<IXNLock> AInputOwnerLock,
                                             TXNPinNotificationEvent APinNotificationEvent)
    : TXNIntegerSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), APinNotificationEvent)
{
  // The base's SubmitData pointer is used, and it reaches the override below through virtual
  // dispatch.
  AddType(XNIntRangedStreamID, MakeEvent<&TXNIntegerSourcePin::SubmitData>(this));
}

// A value change goes out with the stored min and max as one value-range operation.
void TXNIntRangedSourcePin::SetValue(Integer AValue)
{
  if (AValue != GetValue())
    SubmitValueRange(AValue, GetMin(), GetMax());
}

// An equal min sends nothing. A new min is sent with the stored max as a range-only operation.
void TXNIntRangedSourcePin::SetMin(Integer AMin)
{
  if (AMin == GetMin())
    return;
  FMin.store(AMin, std::memory_order_relaxed);
  SubmitRange(AMin, GetMax());
}

// This is the max counterpart of SetMin, sending the stored min with the new max.
void TXNIntRangedSourcePin::SetMax(Integer AMax)
{
  if (AMax == GetMax())
    return;
  FMax.store(AMax, std::memory_order_relaxed);
  SubmitRange(GetMin(), AMax);
}

// The three fields are stored and then sent together, with no ordering check between min and max.
void TXNIntRangedSourcePin::SubmitValueRange(Integer AValue, Integer AMin, Integer AMax)
{
  FValue.store(AValue, std::memory_order_relaxed);
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedIntValueRangeOperation>(AValue, AMin, AMax);
}

// The value is kept, and only the range goes out.
void TXNIntRangedSourcePin::SubmitRange(Integer AMin, Integer AMax)
{
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedIntRangeOperation>(AMin, AMax);
}

TXNNotifyResult TXNIntRangedSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                                  IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // Ranges first: the one sink that takes both kinds takes integers so as
  // to get their ranges too.
  if (IXNIntRangedStream* R = XNStreamAs<IXNIntRangedStream>(Handler))
    return Serve(R, FDataNotificationEvent, DataTypeID, Operation, State, [this] {
      // The new-link replay bundles the current value and range, so a new ranged sink starts with
      // all three.
      return XNNewOperation<TXNSuppliedIntValueRangeOperation>(GetValue(), GetMin(), GetMax());
    });
  // Handlers with only IXNIntegerStream get plain integer operations through the base class.
  return TXNIntegerSourcePin::SubmitData(Handler, DataTypeID, Operation, State);
}

// ---------------------------------------------------------------------------
// 64-bit integer sources
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNInt64SourcePin)

TXNInt64SourcePin::TXNInt64SourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                     TRef<IXNLock> AInputOwnerLock,
                                     TXNPinNotificationEvent APinNotificationEvent)
    : TXNClockSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock)),
      FDataNotificationEvent(APinNotificationEvent)
{
  // Only the 64-bit integer type is registered here; TXNInt64RangedSourcePin adds its ranged type.
  AddType(XNInt64StreamID, MakeEvent<&TXNInt64SourcePin::SubmitData>(this));
}

// Exact comparison: any differing 64-bit value is submitted.
void TXNInt64SourcePin::SetValue(Int64 AValue)
{
  if (AValue != GetValue())
    SubmitInt64(AValue);
}

// The store comes before the send, as in the other sources, so replays see the new value.
void TXNInt64SourcePin::SubmitInt64(Int64 AValue)
{
  FValue.store(AValue, std::memory_order_relaxed);
  SendNew<TXNSuppliedInt64Operation>(AValue);
}

TXNNotifyResult TXNInt64SourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                              IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // A handler without IXNInt64Stream is skipped with an empty result.
  IXNInt64Stream* I = XNStreamAs<IXNInt64Stream>(Handler);
  if (!I)
    return {};
  return Serve(I, FDataNotificationEvent, DataTypeID, Operation, State,
               [this] { return XNNewOperation<TXNSuppliedInt64Operation>(GetValue()); });
}

ZR_PUBLISHED(TXNInt64RangedSourcePin)

TXNInt64RangedSourcePin::TXNInt64RangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                 TRef<IXNLock> AInputOwnerLock,
                                                 TXNPinNotificationEvent APinNotificationEvent)
    : TXNInt64SourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), APinNotificationEvent)
{
  // Registered through the base pointer, so the ranged override below handles this type.
  AddType(XNInt64RangedStreamID, MakeEvent<&TXNInt64SourcePin::SubmitData>(this));
}

// The value is sent with the stored min and max as one value-range operation.
void TXNInt64RangedSourcePin::SetValue(Int64 AValue)
{
  if (AValue != GetValue())
    SubmitValueRange(AValue, GetMin(), GetMax());
}

// An equal min sends nothing. A new min goes out as range-only, with the stored max.
void TXNInt64RangedSourcePin::SetMin(Int64 AMin)
{
  if (AMin == GetMin())
    return;
  FMin.store(AMin, std::memory_order_relaxed);
  SubmitRange(AMin, GetMax());
}

// This is the max counterpart of SetMin.
void TXNInt64RangedSourcePin::SetMax(Int64 AMax)
{
  if (AMax == GetMax())
    return;
  FMax.store(AMax, std::memory_order_relaxed);
  SubmitRange(GetMin(), AMax);
}

// All three are stored and then sent together; nothing checks that AMin <= AMax.
void TXNInt64RangedSourcePin::SubmitValueRange(Int64 AValue, Int64 AMin, Int64 AMax)
{
  FValue.store(AValue, std::memory_order_relaxed);
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedInt64ValueRangeOperation>(AValue, AMin, AMax);
}

// The value is untouched, and only min and max are sent.
void TXNInt64RangedSourcePin::SubmitRange(Int64 AMin, Int64 AMax)
{
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  SendNew<TXNSuppliedInt64RangeOperation>(AMin, AMax);
}

TXNNotifyResult TXNInt64RangedSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                                    IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // A sink answering both interfaces, such as TXNInt64AndRangedSinkPin, is matched here and so
  // receives ranges as well as values.
  if (IXNInt64RangedStream* R = XNStreamAs<IXNInt64RangedStream>(Handler))
    return Serve(R, FDataNotificationEvent, DataTypeID, Operation, State, [this] {
      return XNNewOperation<TXNSuppliedInt64ValueRangeOperation>(GetValue(), GetMin(), GetMax());
    });
  // Sinks with only IXNInt64Stream fall back to plain 64-bit value operations.
  return TXNInt64SourcePin::SubmitData(Handler, DataTypeID, Operation, State);
}

// ---------------------------------------------------------------------------
// TXNDateTimeSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNDateTimeSourcePin)

TXNDateTimeSourcePin::TXNDateTimeSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                           TRef<IXNLock> AInputOwnerLock,
                                           TXNPinNotificationEvent APinNotificationEvent)
    : TXNClockSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock)),
      FDataNotificationEvent(APinNotificationEvent)
{
  // Only the date-time type is registered, on top of the clock type.
  AddType(XNDateTimeStreamID, MakeEvent<&TXNDateTimeSourcePin::SubmitData>(this));
}

// The change test runs on the raw Value field with the float rule, so a NaN date-time is never
// sent by SetValue.
void TXNDateTimeSourcePin::SetValue(TDateTime AValue)
{
  if (FloatChanges(AValue.Value, GetValue().Value))
    SubmitDateTime(AValue);
}

void TXNDateTimeSourcePin::SubmitDateTime(TDateTime AValue)
{
  // Only the raw Value is stored, and GetValue rebuilds the date-time from it for new-link
  // replays.
  FValue.store(AValue.Value, std::memory_order_relaxed);
  SendNew<TXNSuppliedDateTimeOperation>(AValue);
}

TXNNotifyResult TXNDateTimeSourcePin::SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                                 IXNNotifyOperation* Operation, TXNNotifyState State)
{
  // A handler without IXNDateTimeStream is skipped with an empty result.
  IXNDateTimeStream* D = XNStreamAs<IXNDateTimeStream>(Handler);
  if (!D)
    return {};
  return Serve(D, FDataNotificationEvent, DataTypeID, Operation, State,
               [this] { return XNNewOperation<TXNSuppliedDateTimeOperation>(GetValue()); });
}

// ---------------------------------------------------------------------------
// Sink pins
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNFloatSinkPin)

TXNFloatSinkPin::TXNFloatSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                 TXNFloatChangeEvent AOnDataChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange)
{
  // ACustomData is attached to the pin and not used by this file.
  SetCustomData(ACustomData);
}

std::int32_t TXNFloatSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNFloatStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

// Only supplied-single operations are taken. Clock and any other operations are ignored without
// raising the event.
TXNNotifyResult TXNFloatSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                              TXNNotifyState /*State*/)
{
  // FValue is set before the event runs, so a handler that reads the pin inside the event sees the
  // new value.
  if (auto* S = XNOperationAs<TXNSuppliedSingleOperation>(Operation)) {
    FValue.store(S->Value, std::memory_order_relaxed);
    if (FOnDataChange)
      FOnDataChange(this, S->Value);
  }
  return {};
}

ZR_PUBLISHED(TXNRealSinkPin)

TXNRealSinkPin::TXNRealSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                               TXNRealChangeEvent AOnDataChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange)
{
  SetCustomData(ACustomData);
}

// Answering IXNFloatStream too means a float source can link to a real sink, and
// TXNRealSourcePin::SubmitRealOrFloat sends it reals, since it checks the real interface first.
std::int32_t TXNRealSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNRealStream>(this, AIID, AObj) ||
      XNQueryStreamInterface<IXNFloatStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNRealSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                             TXNNotifyState /*State*/)
{
  // Real operations are used as they are, and single operations widen exactly to Real. Any other
  // operation leaves FValue unchanged and raises no event.
  Real Value;
  if (auto* R = XNOperationAs<TXNSuppliedRealOperation>(Operation))
    Value = R->Value;
  else if (auto* S = XNOperationAs<TXNSuppliedSingleOperation>(Operation))
    Value = S->Value;
  else
    return {};
  // The store happens before the event, as in the other sinks.
  FValue.store(Value, std::memory_order_relaxed);
  if (FOnDataChange)
    FOnDataChange(this, Value);
  return {};
}

ZR_PUBLISHED(TXNIntegerSinkPin)

TXNIntegerSinkPin::TXNIntegerSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                     TXNIntegerChangeEvent AOnDataChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange)
{
  SetCustomData(ACustomData);
}

std::int32_t TXNIntegerSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNIntegerStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNIntegerSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                                TXNNotifyState /*State*/)
{
  // Only supplied-integer operations are stored and reported, and anything else is dropped
  // silently.
  if (auto* I = XNOperationAs<TXNSuppliedIntegerOperation>(Operation)) {
    FValue.store(I->Value, std::memory_order_relaxed);
    if (FOnDataChange)
      FOnDataChange(this, I->Value);
  }
  return {};
}

ZR_PUBLISHED(TXNInt64SinkPin)

TXNInt64SinkPin::TXNInt64SinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                 TXNInt64ChangeEvent AOnDataChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange)
{
  SetCustomData(ACustomData);
}

std::int32_t TXNInt64SinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNInt64Stream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNInt64SinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                              TXNNotifyState /*State*/)
{
  // Only supplied 64-bit operations count, and anything else leaves FValue and the event
  // untouched.
  if (auto* I = XNOperationAs<TXNSuppliedInt64Operation>(Operation)) {
    FValue.store(I->Value, std::memory_order_relaxed);
    if (FOnDataChange)
      FOnDataChange(this, I->Value);
  }
  return {};
}

ZR_PUBLISHED(TXNDateTimeSinkPin)

TXNDateTimeSinkPin::TXNDateTimeSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                       TXNDateTimeChangeEvent AOnDataChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange)
{
  SetCustomData(ACustomData);
}

std::int32_t TXNDateTimeSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNDateTimeStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNDateTimeSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                                 TXNNotifyState /*State*/)
{
  // The raw Value field is stored, and the event receives the whole date-time.
  if (auto* D = XNOperationAs<TXNSuppliedDateTimeOperation>(Operation)) {
    FValue.store(D->Value.Value, std::memory_order_relaxed);
    if (FOnDataChange)
      FOnDataChange(this, D->Value);
  }
  return {};
}

namespace {

/// The delivery of a ranged integer sink (32 or 64 bits): a value with its
/// range, a value alone, or a range alone.
template <class TValueOp, class TValueRangeOp, class TRangeOp, class TSink, class TValue,
          class TDataEvent, class TRangeEvent>
void DispatchRanged(TSink* ASink, IXNNotifyOperation* AOperation, std::atomic<TValue>& AValue,
                    std::atomic<TValue>& AMin, std::atomic<TValue>& AMax, const TDataEvent& AOnDataChange,
                    const TRangeEvent& AOnRangeChange)
{
  // A value-range operation updates all three fields and raises the data event with true, marking
  // the range as freshly supplied.
  if (auto* VR = XNOperationAs<TValueRangeOp>(AOperation)) {
    AValue.store(VR->Value, std::memory_order_relaxed);
    AMin.store(VR->Min, std::memory_order_relaxed);
    AMax.store(VR->Max, std::memory_order_relaxed);
    if (AOnDataChange)
      AOnDataChange(ASink, VR->Value, VR->Min, VR->Max, true);
  } else if (auto* V = XNOperationAs<TValueOp>(AOperation)) {
    // A value alone keeps the stored range. The data event gets that stored min and max with
    // false, which the ranged converters use to send a plain value instead of a value-range.
    AValue.store(V->Value, std::memory_order_relaxed);
    if (AOnDataChange)
      AOnDataChange(ASink, V->Value, AMin.load(std::memory_order_relaxed),
                    AMax.load(std::memory_order_relaxed), false);
  } else if (auto* R = XNOperationAs<TRangeOp>(AOperation)) {
    // A range alone updates min and max and raises only the range event. The data event is not
    // called and the value is unchanged.
    AMin.store(R->Min, std::memory_order_relaxed);
    AMax.store(R->Max, std::memory_order_relaxed);
    if (AOnRangeChange)
      AOnRangeChange(ASink, R->Min, R->Max);
  }
}

} // namespace

// TXNIntAndRangedSinkPin takes both plain integers and ranged integers, and keeps value, min and
// max in separate atomics.
ZR_PUBLISHED(TXNIntAndRangedSinkPin)

TXNIntAndRangedSinkPin::TXNIntAndRangedSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                               TXNIntValueRangeChangeEvent AOnDataChange,
                                               TXNIntRangeChangeEvent AOnRangeChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange), FOnRangeChange(AOnRangeChange)
{
  SetCustomData(ACustomData);
}

// Answering IXNIntRangedStream lets TXNIntRangedSourcePin::SubmitData pick the ranged path for
// this sink, and the integer interface lets plain integer sources link too.
std::int32_t TXNIntAndRangedSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNIntRangedStream>(this, AIID, AObj) ||
      XNQueryStreamInterface<IXNIntegerStream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNIntAndRangedSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                                     TXNNotifyState /*State*/)
{
  // Passing this as TXNPin* gives the events the sender type they take. Operations of any other
  // type fall through all three tests and are ignored.
  DispatchRanged<TXNSuppliedIntegerOperation, TXNSuppliedIntValueRangeOperation, TXNSuppliedIntRangeOperation>(
      static_cast<TXNPin*>(this), Operation, FValue, FMin, FMax, FOnDataChange, FOnRangeChange);
  return {};
}

ZR_PUBLISHED(TXNInt64AndRangedSinkPin)

TXNInt64AndRangedSinkPin::TXNInt64AndRangedSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                   TXNInt64ValueRangeChangeEvent AOnDataChange,
                                                   TXNInt64RangeChangeEvent AOnRangeChange, TObject* ACustomData)
    : TXNSinkPin(AOwner, std::move(AOwnerLock)), FOnDataChange(AOnDataChange), FOnRangeChange(AOnRangeChange)
{
  SetCustomData(ACustomData);
}

// Both 64-bit interfaces are answered, so a ranged 64-bit source picks the ranged path for this
// sink.
std::int32_t TXNInt64AndRangedSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNInt64RangedStream>(this, AIID, AObj) ||
      XNQueryStreamInterface<IXNInt64Stream>(this, AIID, AObj))
    return S_OK;
  return TXNSinkPin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNInt64AndRangedSinkPin::DispatchData(PDataTypeID /*DataTypeID*/, IXNNotifyOperation* Operation,
                                                       TXNNotifyState /*State*/)
{
  // The 64-bit operation types go through the same three-way dispatch, and the result is always
  // empty.
  DispatchRanged<TXNSuppliedInt64Operation, TXNSuppliedInt64ValueRangeOperation, TXNSuppliedInt64RangeOperation>(
      static_cast<TXNPin*>(this), Operation, FValue, FMin, FMax, FOnDataChange, FOnRangeChange);
  return {};
}
