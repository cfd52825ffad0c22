//===- pins/XNStdTypes.h - Standard operations, streams and pins -*- C++ -*-===//
///
/// \file
/// The standard scalar streams of the pin framework and what travels over
/// them:
///
/// - the notify operations: a clock tick, supplied values (single, real,
///   real value range, real range, string, and the integer, 64-bit integer,
///   date-time and integer range values), start and stop signals;
/// - the stream interfaces, one per stream type: a pin that receives a type
///   implements its interface, and the interface's `DispatchData` is where
///   deliveries land;
/// - ready-made source pins with a value (`TXNRealSourcePin::SubmitReal`) and
///   sink pins that keep the last value and raise an event with each one;
/// - the seven standard format converters between them.
///
/// \code
///   // a producer
///   TObjectPtr<TXNRealSourcePin> Out(NewObject<TXNRealSourcePin>(Comp, CompLock));
///   // a consumer
///   TObjectPtr<TXNRealSinkPin> In(NewObject<TXNRealSinkPin>(
///       Other, OtherLock, MakeEvent<&TOther::ValueChanged>(Other)));
///   Out->Connect(In.get()); // In holds Out's current value at once
///   Out->SubmitReal(2.5);   // TOther::ValueChanged(In, 2.5), on this thread
///   // in a receiver that tests operations itself:
///   if (auto* R = XNOperationAs<TXNSuppliedRealOperation>(Operation))
///     Use(R->Value);        // also a value-range operation's value
/// \endcode
///
/// The kind of an operation is its class: a receiver tests the class, and a
/// test for a class matches every class derived from it. Stream interfaces
/// are matched by exact GUID only: a pin that implements `IXNRealStream` does
/// not take `IXNDataStream` links because of it.
///
/// Start-up: `XNPinsStart` (run by the first pin made, or called earlier)
/// registers the thirteen stream type names, the data stream's send function
/// and the seven converters, before any pin exists.
///
/// Thread safety: operations are immutable and may be shared by any threads.
/// A typed pin's value may be read from any thread; a source's values are set
/// by one thread at a time. Sinks take no lock when a value arrives: their
/// events run on the sending thread, inside the send.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h" // TXNRealComplex, the complex element
#include "pins/XNPins.h"

#include <atomic>
#include <string>
#include <type_traits>

// ---------------------------------------------------------------------------
// Notify operations
// ---------------------------------------------------------------------------

/// A clock tick; every supplied operation is one too.
class TXNClockOperation : public TXNNotifyOperation
{
public:
  TXNClockOperation() = default;
};

/// An operation that carries a value.
class TXNSuppliedOperation : public TXNClockOperation
{
public:
  TXNSuppliedOperation() = default;
};

class TXNSuppliedSingleOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedSingleOperation(Single AValue) : Value(AValue) {}
  const Single Value;
};

class TXNSuppliedStringOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedStringOperation(std::string AValue) : Value(std::move(AValue)) {}
  const std::string Value;
};

class TXNSuppliedRealOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedRealOperation(Real AValue) : Value(AValue) {}
  const Real Value;
};

/// A real value with its range: a receiver that understands only real values
/// reads Value.
class TXNSuppliedRealValueRangeOperation : public TXNSuppliedRealOperation
{
public:
  TXNSuppliedRealValueRangeOperation(Real AValue, Real AMin, Real AMax)
      : TXNSuppliedRealOperation(AValue), Min(AMin), Max(AMax)
  {
  }
  const Real Min;
  const Real Max;
};

/// A range without a value; not a real operation.
class TXNSuppliedRealRangeOperation : public TXNSuppliedOperation
{
public:
  TXNSuppliedRealRangeOperation(Real AMin, Real AMax) : Min(AMin), Max(AMax) {}
  const Real Min;
  const Real Max;
};

// The integer, 64-bit integer and date-time values, built like the real ones:
// a value-range operation is a value operation with a range, a range
// operation carries no value.

class TXNSuppliedIntegerOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedIntegerOperation(Integer AValue) : Value(AValue) {}
  const Integer Value;
};

class TXNSuppliedIntValueRangeOperation : public TXNSuppliedIntegerOperation
{
public:
  TXNSuppliedIntValueRangeOperation(Integer AValue, Integer AMin, Integer AMax)
      : TXNSuppliedIntegerOperation(AValue), Min(AMin), Max(AMax)
  {
  }
  const Integer Min;
  const Integer Max;
};

class TXNSuppliedIntRangeOperation : public TXNSuppliedOperation
{
public:
  TXNSuppliedIntRangeOperation(Integer AMin, Integer AMax) : Min(AMin), Max(AMax) {}
  const Integer Min;
  const Integer Max;
};

class TXNSuppliedInt64Operation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedInt64Operation(Int64 AValue) : Value(AValue) {}
  const Int64 Value;
};

class TXNSuppliedInt64ValueRangeOperation : public TXNSuppliedInt64Operation
{
public:
  TXNSuppliedInt64ValueRangeOperation(Int64 AValue, Int64 AMin, Int64 AMax)
      : TXNSuppliedInt64Operation(AValue), Min(AMin), Max(AMax)
  {
  }
  const Int64 Min;
  const Int64 Max;
};

class TXNSuppliedInt64RangeOperation : public TXNSuppliedOperation
{
public:
  TXNSuppliedInt64RangeOperation(Int64 AMin, Int64 AMax) : Min(AMin), Max(AMax) {}
  const Int64 Min;
  const Int64 Max;
};

/// A date and time (days since 1899-12-30); not a real operation.
class TXNSuppliedDateTimeOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedDateTimeOperation(TDateTime AValue) : Value(AValue) {}
  const TDateTime Value;
};

/// Names the object that pumps a chain (not owned).
class TXNMasterPumpOperation : public TXNNotifyOperation
{
public:
  explicit TXNMasterPumpOperation(TObject* APump) : Pump(APump) {}
  TObject* const Pump;
};

class TXNStartOperation : public TXNNotifyOperation
{
public:
  TXNStartOperation() = default;
};

class TXNStartRateOperation : public TXNStartOperation
{
public:
  explicit TXNStartRateOperation(Single ARate) : Rate(ARate) {}
  const Single Rate;
};

class TXNStopOperation : public TXNNotifyOperation
{
public:
  TXNStopOperation() = default;
};

/// A stop at the end of the data; a stop too.
class TXNEndStopOperation : public TXNStopOperation
{
public:
  TXNEndStopOperation() = default;
};

/// The end of a file without a stop; not a stop.
class TXNFileEndNoStopOperation : public TXNNotifyOperation
{
public:
  TXNFileEndNoStopOperation() = default;
};

// ---------------------------------------------------------------------------
// Stream interfaces and stream types
// ---------------------------------------------------------------------------

/// The receiving side of a stream: a pin implements the interface of each
/// type it accepts, and every one of them lands on the pin's DispatchData.
struct IXNBasicStream : virtual IXNStream
{
  static constexpr TGUID IID = MakeGUID("{561B072C-4191-49C6-9F22-21791EF977D9}");
  using TParent = IXNStream;
  /// One delivery over a link of type DataTypeID. Operation is borrowed for
  /// the call.
  virtual TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                       TXNNotifyState State) = 0;
};

struct IXNClockStream : virtual IXNBasicStream
{
  static constexpr TGUID IID = MakeGUID("{48CDAF9F-00C7-4B45-999D-4EE25353A952}");
  using TParent = IXNBasicStream;
};

struct IXNDataStream : virtual IXNBasicStream
{
  static constexpr TGUID IID = MakeGUID("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}");
  using TParent = IXNBasicStream;
};

struct IXNIntegerStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}");
  using TParent = IXNDataStream;
};

struct IXNFloatStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}");
  using TParent = IXNDataStream;
};

struct IXNRealStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
  using TParent = IXNDataStream;
};

struct IXNIntRangedStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}");
  using TParent = IXNDataStream;
};

struct IXNInt64Stream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{6D054E38-F733-4212-8D5A-0E866802F866}");
  using TParent = IXNDataStream;
};

struct IXNInt64RangedStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}");
  using TParent = IXNDataStream;
};

struct IXNDateTimeStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{475D7D8B-4796-42A5-8F8E-B512B8FD2704}");
  using TParent = IXNDataStream;
};

/// The receiving side of the "Ranged Real" type, which the ranged real
/// source serves through DispatchData like the other value types.
struct IXNRealRangedStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}");
  using TParent = IXNDataStream;
};

/// The receiving side of the standard string type ("Sting"), whose
/// supplied operations are TXNSuppliedStringOperation.
struct IXNStringStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{25C048B4-89D4-4277-AA98-A835EB29F5C1}");
  using TParent = IXNDataStream;
};

// The stream types, by the GUIDs links carry. Those with a receiving
// interface are its IID.
inline constexpr TGUID XNClockStreamID = IXNClockStream::IID;
inline constexpr TGUID XNIntegerStreamID = IXNIntegerStream::IID;
inline constexpr TGUID XNInt64StreamID = IXNInt64Stream::IID;
inline constexpr TGUID XNFloatStreamID = IXNFloatStream::IID;
inline constexpr TGUID XNRealStreamID = IXNRealStream::IID;
inline constexpr TGUID XNRealComplexStreamID = MakeGUID("{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}");
inline constexpr TGUID XNBooleanStreamID = MakeGUID("{7AA677AE-F983-4714-8E64-EC6F3D17695B}");
inline constexpr TGUID XNCharacterStreamID = MakeGUID("{3241B885-95E1-495F-ACEC-4A1C98872B63}");
/// Registered under the name "Sting", as stored links and editors know it.
inline constexpr TGUID XNStringStreamID = IXNStringStream::IID;
inline constexpr TGUID XNIntRangedStreamID = IXNIntRangedStream::IID;
inline constexpr TGUID XNInt64RangedStreamID = IXNInt64RangedStream::IID;
inline constexpr TGUID XNRealRangedStreamID = IXNRealRangedStream::IID;
inline constexpr TGUID XNDateTimeStreamID = IXNDateTimeStream::IID;

/// Answers AIID when it is exactly I's GUID (not a parent's): how a pin says
/// which stream interfaces it implements. Pins are not counted, so nothing
/// is added to a count.
template <class I, class TSelf>
bool XNQueryStreamInterface(TSelf* ASelf, const TGUID& AIID, void** AObj) noexcept
{
  static_assert(std::is_base_of_v<IXNStream, I>, "a stream interface");
  if (!(AIID == I::IID))
    return false;
  I* P = ASelf;
  *AObj = P;
  return true;
}

/// Interface I of the receiving pin AHandler, or null; borrowed (pins are not
/// counted).
template <class I>
I* XNStreamAs(IXNStream* AHandler) noexcept
{
  void* P = nullptr;
  if (!AHandler || AHandler->QueryInterface(I::IID, &P) != S_OK)
    return nullptr;
  return static_cast<I*>(P);
}

/// The registry's send function of the IXNDataStream type: hands the delivery
/// to the handler's IXNDataStream, when it implements that interface itself.
TXNNotifyResult DataStreamSend(TXNPin* Sender, IXNStream* Handler, PDataTypeID DataTypeID,
                               IXNNotifyOperation* Operation, TXNNotifyState State);

/// Registers the standard names, DataStreamSend and the standard converters,
/// in that order. Part of the pin framework's start-up (XNPinsStart).
void XNStdTypesRegister();

// ---------------------------------------------------------------------------
// Event types
// ---------------------------------------------------------------------------

ZR_EVENT(TXNClockPinNotificationEvent,
         TXNNotifyResult(TXNBasicPin* Sender, PDataTypeID DataTypeID,
                         IXNNotifyOperation* Operation, TXNNotifyState State));
ZR_EVENT(TXNPinNotificationEvent,
         TXNNotifyResult(IXNDataStream* Handler, PDataTypeID DataTypeID,
                         IXNNotifyOperation* Operation, TXNNotifyState State));
ZR_EVENT(TXNFloatPinNotificationEvent,
         TXNNotifyResult(IXNFloatStream* Handler, PDataTypeID DataTypeID,
                         IXNNotifyOperation* Operation, TXNNotifyState State));
ZR_EVENT(TXNFloatChangeEvent, void(TXNPin* Sender, Single AValue));
ZR_EVENT(TXNRealChangeEvent, void(TXNPin* Sender, Real AValue));
ZR_EVENT(TXNIntegerChangeEvent, void(TXNPin* Sender, Integer AValue));
ZR_EVENT(TXNInt64ChangeEvent, void(TXNPin* Sender, Int64 AValue));
ZR_EVENT(TXNDateTimeChangeEvent, void(TXNPin* Sender, TDateTime AValue));
ZR_EVENT(TXNIntValueRangeChangeEvent,
         void(TXNPin* Sender, Integer AValue, Integer AMin, Integer AMax, Boolean RangesFilled));
ZR_EVENT(TXNInt64ValueRangeChangeEvent,
         void(TXNPin* Sender, Int64 AValue, Int64 AMin, Int64 AMax, Boolean RangesFilled));
ZR_EVENT(TXNIntRangeChangeEvent, void(TXNPin* Sender, Integer AMin, Integer AMax));
ZR_EVENT(TXNInt64RangeChangeEvent, void(TXNPin* Sender, Int64 AMin, Int64 AMax));

// ---------------------------------------------------------------------------
// Source pins
// ---------------------------------------------------------------------------

/// A source of clock ticks, and the base of the value sources. It implements
/// IXNClockStream itself: operations that a sink sends back over a clock
/// link arrive at its notification event.
///
/// Every typed source sends through its own submit functions, which test
/// which stream interfaces the receiving pin implements (not the link's
/// type). A newly linked sink gets the source's current value.
class TXNClockSourcePin : public TXNSourcePin, public virtual IXNClockStream
{
  ZR_CLASS(TXNClockSourcePin, TXNSourcePin)
public:
  /// No connection limit. APinNotificationEvent receives what comes back
  /// over clock links (may be empty).
  explicit TXNClockSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                             TRef<IXNLock> AInputOwnerLock = nullptr,
                             TXNClockPinNotificationEvent APinNotificationEvent = {});

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// Sends a new clock tick.
  void Clock();
  /// The submit function of the clock type: hands the delivery to the
  /// handler's IXNClockStream; empty result.
  TXNNotifyResult SubmitClock(IXNStream* Handler, PDataTypeID DataTypeID,
                              IXNNotifyOperation* Operation, TXNNotifyState State);
  /// IXNClockStream: the notification event's result, or empty without one.
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;

protected:
  /// Whether a send would reach anyone: value sources make no operation
  /// when it would not.
  Boolean HasReceivers() const noexcept;
  /// Sends a new operation of class T made from AArgs, when anyone listens.
  template <class T, class... TArgs>
  void SendNew(TArgs... AArgs)
  {
    if (HasReceivers())
      Notify(XNNewOperation<T>(AArgs...));
  }

private:
  const TXNClockPinNotificationEvent FPinNotificationEvent; // set once, read without a lock
};

/// A source of 32-bit float values. Stream types: Clock, Float.
class TXNFloatSourcePin : public TXNClockSourcePin
{
  ZR_CLASS(TXNFloatSourcePin, TXNClockSourcePin)
public:
  /// APinNotificationEvent (may be empty) answers every float delivery in
  /// place of the pin.
  explicit TXNFloatSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                             TRef<IXNLock> AInputOwnerLock = nullptr,
                             TXNFloatPinNotificationEvent APinNotificationEvent = {});

  Single GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  /// Stores and sends AValue when it differs from the value held. A NaN is
  /// never sent; a number replaces a NaN held.
  void SetValue(Single AValue);
  /// Stores and sends AValue every time.
  void SubmitFloat(Single AValue);
  TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                             IXNNotifyOperation* Operation, TXNNotifyState State);

private:
  const TXNFloatPinNotificationEvent FFloatNotificationEvent;
  std::atomic<Single> FValue{0}; // written by the thread that sets values
};

/// A source of 64-bit float values. Stream types: Clock, Float, Real; a
/// float-only sink gets each value rounded to the nearest 32-bit float.
class TXNRealSourcePin : public TXNClockSourcePin
{
  ZR_CLASS(TXNRealSourcePin, TXNClockSourcePin)
public:
  /// APinNotificationEvent (may be empty) answers every real and float
  /// delivery in place of the pin.
  explicit TXNRealSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                            TRef<IXNLock> AInputOwnerLock = nullptr,
                            TXNPinNotificationEvent APinNotificationEvent = {});

  Real GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  /// Stores and sends AValue when it differs from the value held. A NaN is
  /// never sent; a number replaces a NaN held.
  virtual void SetValue(Real AValue);
  /// Stores and sends AValue every time, changed or not.
  void SubmitReal(Real AValue);
  virtual TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                     IXNNotifyOperation* Operation, TXNNotifyState State);

protected:
  /// The real and float steps of SubmitData; false when the handler takes
  /// neither.
  Boolean SubmitRealOrFloat(IXNStream* AHandler, PDataTypeID ADataTypeID,
                            IXNNotifyOperation* AOperation, TXNNotifyState AState,
                            TXNNotifyResult& AResult);

  const TXNPinNotificationEvent FDataNotificationEvent;
  std::atomic<Real> FValue{0}; // written by the thread that sets values
};

/// A real source with a range. Stream types: Clock, Float, Real, Ranged Real.
/// A sink that takes real values gets them as real values (a value-range
/// operation is one), whatever else it takes.
class TXNRealRangedSourcePin : public TXNRealSourcePin
{
  ZR_CLASS(TXNRealRangedSourcePin, TXNRealSourcePin)
public:
  explicit TXNRealRangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                  TRef<IXNLock> AInputOwnerLock = nullptr,
                                  TXNPinNotificationEvent APinNotificationEvent = {});

  Real GetMin() const noexcept { return FMin.load(std::memory_order_relaxed); }
  Real GetMax() const noexcept { return FMax.load(std::memory_order_relaxed); }
  /// When AValue differs from the value held (NaN as in the real source):
  /// SubmitValueRange(AValue, Min, Max).
  void SetValue(Real AValue) override;
  /// When different: store and SubmitRange(Min, Max).
  void SetMin(Real AMin);
  void SetMax(Real AMax);
  /// Stores the three and sends a value-range operation.
  void SubmitValueRange(Real AValue, Real AMin, Real AMax);
  /// Stores the range and sends a range operation.
  void SubmitRange(Real AMin, Real AMax);
  TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                             IXNNotifyOperation* Operation, TXNNotifyState State) override;

private:
  std::atomic<Real> FMin{0}, FMax{0}; // written by the thread that sets values
};

/// A source of 32-bit integers. Stream types: Clock, 32 bit Integer.
class TXNIntegerSourcePin : public TXNClockSourcePin
{
  ZR_CLASS(TXNIntegerSourcePin, TXNClockSourcePin)
public:
  explicit TXNIntegerSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                               TRef<IXNLock> AInputOwnerLock = nullptr,
                               TXNPinNotificationEvent APinNotificationEvent = {});

  Integer GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  /// Stores and sends AValue when it differs from the value held.
  virtual void SetValue(Integer AValue);
  /// Stores and sends AValue every time.
  void SubmitInteger(Integer AValue);
  virtual TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                     IXNNotifyOperation* Operation, TXNNotifyState State);

protected:
  const TXNPinNotificationEvent FDataNotificationEvent;
  std::atomic<Integer> FValue{0};
};

/// An integer source with a range. Stream types: Clock, 32 bit Integer,
/// Ranged 32 bit Integer. A sink that takes ranged integers gets value-range
/// and range operations; a plain integer sink gets the values.
class TXNIntRangedSourcePin : public TXNIntegerSourcePin
{
  ZR_CLASS(TXNIntRangedSourcePin, TXNIntegerSourcePin)
public:
  explicit TXNIntRangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                 TRef<IXNLock> AInputOwnerLock = nullptr,
                                 TXNPinNotificationEvent APinNotificationEvent = {});

  Integer GetMin() const noexcept { return FMin.load(std::memory_order_relaxed); }
  Integer GetMax() const noexcept { return FMax.load(std::memory_order_relaxed); }
  /// When different: SubmitValueRange(AValue, Min, Max).
  void SetValue(Integer AValue) override;
  void SetMin(Integer AMin);
  void SetMax(Integer AMax);
  void SubmitValueRange(Integer AValue, Integer AMin, Integer AMax);
  void SubmitRange(Integer AMin, Integer AMax);
  TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                             IXNNotifyOperation* Operation, TXNNotifyState State) override;

private:
  std::atomic<Integer> FMin{0}, FMax{0};
};

/// A source of 64-bit integers. Stream types: Clock, 64 bit Integer.
class TXNInt64SourcePin : public TXNClockSourcePin
{
  ZR_CLASS(TXNInt64SourcePin, TXNClockSourcePin)
public:
  explicit TXNInt64SourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                             TRef<IXNLock> AInputOwnerLock = nullptr,
                             TXNPinNotificationEvent APinNotificationEvent = {});

  Int64 GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  virtual void SetValue(Int64 AValue);
  void SubmitInt64(Int64 AValue);
  virtual TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                                     IXNNotifyOperation* Operation, TXNNotifyState State);

protected:
  const TXNPinNotificationEvent FDataNotificationEvent;
  std::atomic<Int64> FValue{0};
};

/// A 64-bit integer source with a range. Stream types: Clock, 64 bit
/// Integer, Ranged 64 bit Integer; served as TXNIntRangedSourcePin.
class TXNInt64RangedSourcePin : public TXNInt64SourcePin
{
  ZR_CLASS(TXNInt64RangedSourcePin, TXNInt64SourcePin)
public:
  explicit TXNInt64RangedSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                   TRef<IXNLock> AInputOwnerLock = nullptr,
                                   TXNPinNotificationEvent APinNotificationEvent = {});

  Int64 GetMin() const noexcept { return FMin.load(std::memory_order_relaxed); }
  Int64 GetMax() const noexcept { return FMax.load(std::memory_order_relaxed); }
  void SetValue(Int64 AValue) override;
  void SetMin(Int64 AMin);
  void SetMax(Int64 AMax);
  void SubmitValueRange(Int64 AValue, Int64 AMin, Int64 AMax);
  void SubmitRange(Int64 AMin, Int64 AMax);
  TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                             IXNNotifyOperation* Operation, TXNNotifyState State) override;

private:
  std::atomic<Int64> FMin{0}, FMax{0};
};

/// A source of date-time values. Stream types: Clock, Date/Time.
class TXNDateTimeSourcePin : public TXNClockSourcePin
{
  ZR_CLASS(TXNDateTimeSourcePin, TXNClockSourcePin)
public:
  explicit TXNDateTimeSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                TRef<IXNLock> AInputOwnerLock = nullptr,
                                TXNPinNotificationEvent APinNotificationEvent = {});

  TDateTime GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  /// Stores and sends AValue when it differs (NaN as in the real source).
  void SetValue(TDateTime AValue);
  void SubmitDateTime(TDateTime AValue);
  TXNNotifyResult SubmitData(IXNStream* Handler, PDataTypeID DataTypeID,
                             IXNNotifyOperation* Operation, TXNNotifyState State);

private:
  const TXNPinNotificationEvent FDataNotificationEvent;
  std::atomic<Real> FValue{0};
};

// ---------------------------------------------------------------------------
// Sink pins
// ---------------------------------------------------------------------------
//
// A typed sink keeps the last value it received and raises its event with
// it; operations of other classes are ignored. Sinks register no stream
// types of their own, so they send nothing back. ACustomData goes into
// CustomData.

class TXNFloatSinkPin : public TXNSinkPin, public virtual IXNFloatStream
{
  ZR_CLASS(TXNFloatSinkPin, TXNSinkPin)
public:
  explicit TXNFloatSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                           TXNFloatChangeEvent AOnDataChange = {}, TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// Takes single operations.
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Single GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
  const TXNFloatChangeEvent FOnDataChange;
  std::atomic<Single> FValue{0};
};

/// Takes real operations (value ranges included) and single operations,
/// widened.
class TXNRealSinkPin : public TXNSinkPin, public virtual IXNRealStream, public virtual IXNFloatStream
{
  ZR_CLASS(TXNRealSinkPin, TXNSinkPin)
public:
  explicit TXNRealSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                          TXNRealChangeEvent AOnDataChange = {}, TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Real GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
  const TXNRealChangeEvent FOnDataChange;
  std::atomic<Real> FValue{0};
};

/// Takes integer operations (value ranges included).
class TXNIntegerSinkPin : public TXNSinkPin, public virtual IXNIntegerStream
{
  ZR_CLASS(TXNIntegerSinkPin, TXNSinkPin)
public:
  explicit TXNIntegerSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                             TXNIntegerChangeEvent AOnDataChange = {}, TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Integer GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
  const TXNIntegerChangeEvent FOnDataChange;
  std::atomic<Integer> FValue{0};
};

/// Takes 64-bit integer operations (value ranges included).
class TXNInt64SinkPin : public TXNSinkPin, public virtual IXNInt64Stream
{
  ZR_CLASS(TXNInt64SinkPin, TXNSinkPin)
public:
  explicit TXNInt64SinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                           TXNInt64ChangeEvent AOnDataChange = {}, TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Int64 GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
  const TXNInt64ChangeEvent FOnDataChange;
  std::atomic<Int64> FValue{0};
};

/// Takes date-time operations.
class TXNDateTimeSinkPin : public TXNSinkPin, public virtual IXNDateTimeStream
{
  ZR_CLASS(TXNDateTimeSinkPin, TXNSinkPin)
public:
  explicit TXNDateTimeSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                              TXNDateTimeChangeEvent AOnDataChange = {}, TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  TDateTime GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }

private:
  const TXNDateTimeChangeEvent FOnDataChange;
  std::atomic<Real> FValue{0};
};

/// Takes integer values with or without a range, and ranges. A value with
/// its range raises AOnDataChange with RangesFilled true; a value alone
/// raises it with the range held and RangesFilled false; a range alone
/// raises AOnRangeChange. Each field is read on its own: a reader on another
/// thread may see the fields of two deliveries.
class TXNIntAndRangedSinkPin : public TXNSinkPin,
                               public virtual IXNIntRangedStream,
                               public virtual IXNIntegerStream
{
  ZR_CLASS(TXNIntAndRangedSinkPin, TXNSinkPin)
public:
  explicit TXNIntAndRangedSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                  TXNIntValueRangeChangeEvent AOnDataChange = {},
                                  TXNIntRangeChangeEvent AOnRangeChange = {},
                                  TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Integer GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  Integer GetMin() const noexcept { return FMin.load(std::memory_order_relaxed); }
  Integer GetMax() const noexcept { return FMax.load(std::memory_order_relaxed); }

private:
  const TXNIntValueRangeChangeEvent FOnDataChange;
  const TXNIntRangeChangeEvent FOnRangeChange;
  std::atomic<Integer> FMin{0}, FMax{0}, FValue{0};
};

/// The 64-bit version of TXNIntAndRangedSinkPin.
class TXNInt64AndRangedSinkPin : public TXNSinkPin,
                                 public virtual IXNInt64RangedStream,
                                 public virtual IXNInt64Stream
{
  ZR_CLASS(TXNInt64AndRangedSinkPin, TXNSinkPin)
public:
  explicit TXNInt64AndRangedSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                    TXNInt64ValueRangeChangeEvent AOnDataChange = {},
                                    TXNInt64RangeChangeEvent AOnRangeChange = {},
                                    TObject* ACustomData = nullptr);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  Int64 GetValue() const noexcept { return FValue.load(std::memory_order_relaxed); }
  Int64 GetMin() const noexcept { return FMin.load(std::memory_order_relaxed); }
  Int64 GetMax() const noexcept { return FMax.load(std::memory_order_relaxed); }

private:
  const TXNInt64ValueRangeChangeEvent FOnDataChange;
  const TXNInt64RangeChangeEvent FOnRangeChange;
  std::atomic<Int64> FMin{0}, FMax{0}, FValue{0};
};

// ---------------------------------------------------------------------------
// The standard converters
// ---------------------------------------------------------------------------
//
// Each has a typed input sink whose data-change event is the conversion,
// which sends the converted value through a typed output source: the output
// stores it and answers a new link with its last value, like any source.
// Registered by XNStdTypesRegister, in this order:
//   32 bit Integer -> Float, 32 bit Integer -> Real, 64 bit Integer -> Float,
//   64 bit Integer -> Real, Float -> Real, Ranged 32 bit Integer -> Ranged
//   Real, Ranged 64 bit Integer -> Ranged Real.

/// Each integer to the nearest 32-bit float.
class TXNIntToFloatFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNIntToFloatFormatConverter, TXNFormatConverter)
public:
  explicit TXNIntToFloatFormatConverter(TComponent* AOwner);
  TXNIntegerSinkPin* Input() const noexcept { return static_cast<TXNIntegerSinkPin*>(InputPin()); }
  TXNFloatSourcePin* Output() const noexcept { return static_cast<TXNFloatSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Integer AValue);
};

/// Each integer as a 64-bit float (exact).
class TXNIntToRealFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNIntToRealFormatConverter, TXNFormatConverter)
public:
  explicit TXNIntToRealFormatConverter(TComponent* AOwner);
  TXNIntegerSinkPin* Input() const noexcept { return static_cast<TXNIntegerSinkPin*>(InputPin()); }
  TXNRealSourcePin* Output() const noexcept { return static_cast<TXNRealSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Integer AValue);
};

/// Each 64-bit integer to the nearest 32-bit float.
class TXNInt64ToFloatFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNInt64ToFloatFormatConverter, TXNFormatConverter)
public:
  explicit TXNInt64ToFloatFormatConverter(TComponent* AOwner);
  TXNInt64SinkPin* Input() const noexcept { return static_cast<TXNInt64SinkPin*>(InputPin()); }
  TXNFloatSourcePin* Output() const noexcept { return static_cast<TXNFloatSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Int64 AValue);
};

/// Each 64-bit integer to the nearest 64-bit float.
class TXNInt64ToRealFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNInt64ToRealFormatConverter, TXNFormatConverter)
public:
  explicit TXNInt64ToRealFormatConverter(TComponent* AOwner);
  TXNInt64SinkPin* Input() const noexcept { return static_cast<TXNInt64SinkPin*>(InputPin()); }
  TXNRealSourcePin* Output() const noexcept { return static_cast<TXNRealSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Int64 AValue);
};

/// Each float widened to 64 bits (exact).
class TXNFloatToRealFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNFloatToRealFormatConverter, TXNFormatConverter)
public:
  explicit TXNFloatToRealFormatConverter(TComponent* AOwner);
  TXNFloatSinkPin* Input() const noexcept { return static_cast<TXNFloatSinkPin*>(InputPin()); }
  TXNRealSourcePin* Output() const noexcept { return static_cast<TXNRealSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Single AValue);
};

/// A value with its range as a real value-range operation; a value alone as
/// a real operation; a range alone as a real range operation.
class TXNIntToRealRangedFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNIntToRealRangedFormatConverter, TXNFormatConverter)
public:
  explicit TXNIntToRealRangedFormatConverter(TComponent* AOwner);
  TXNIntAndRangedSinkPin* Input() const noexcept { return static_cast<TXNIntAndRangedSinkPin*>(InputPin()); }
  TXNRealRangedSourcePin* Output() const noexcept { return static_cast<TXNRealRangedSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Integer AValue, Integer AMin, Integer AMax, Boolean ARangesFilled);
  void ConvertRange(TXNPin* Sender, Integer AMin, Integer AMax);
};

/// As TXNIntToRealRangedFormatConverter, from 64-bit integers (nearest).
class TXNInt64ToRealRangedFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TXNInt64ToRealRangedFormatConverter, TXNFormatConverter)
public:
  explicit TXNInt64ToRealRangedFormatConverter(TComponent* AOwner);
  TXNInt64AndRangedSinkPin* Input() const noexcept { return static_cast<TXNInt64AndRangedSinkPin*>(InputPin()); }
  TXNRealRangedSourcePin* Output() const noexcept { return static_cast<TXNRealRangedSourcePin*>(OutputPin()); }

private:
  void Convert(TXNPin* Sender, Int64 AValue, Int64 AMin, Int64 AMax, Boolean ARangesFilled);
  void ConvertRange(TXNPin* Sender, Int64 AMin, Int64 AMax);
};
