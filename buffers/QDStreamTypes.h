//===- buffers/QDStreamTypes.h - Buffer pins and buffer converters -*- C++ -*-===//
///
/// \file
/// Buffers travel between components over the pins of the pin framework
/// (pins/XNPins.h). This unit supplies what the framework needs for them:
///
/// - the buffer stream types: eight stream interfaces (`IXNQDGenericStream`
///   and its children), their registered names, the buffer send function
///   that adapts start rates to the receiver's element width
///   (`QDXNBufferSend`), and the buffer stream type table (element size and
///   a creator per type);
/// - the operations that carry a buffer (`TXNSuppliedBufferOperation`, which
///   holds its own buffer object sharing the sender's block, so that the
///   sender's later writes never reach the receiver) and a sample rate
///   (`TXNStartSampleRateOperation`);
/// - `TQDXNSourcePin`, which submits buffers, remembers the last start
///   operation it sent and replays it to every sink linked later, and sends
///   a stop to a sink before it lets it go; `TQDXNSinkPin`, which hands
///   every operation that reaches it to its owner's one operation event;
///   and typed variants of both;
/// - eight format converters: integer, real and complex buffers seen as
///   bytes, integer buffers as real buffers, real buffers as one-row
///   matrices, and date-time, integer and real values as text.
///
/// \code
///   // a producer: its output pin, and a buffer per block of samples
///   TObjectPtr<TQDXNRealSourcePin> Out(NewObject<TQDXNRealSourcePin>(Comp, CompLock));
///   Out->SubmitBuffer(TQDRealBuffer::CreateData(Samples, 2)); // nothing made when unlinked
///   // a consumer: everything reaches one handler
///   TXNNotifyResult TOther::Received(TXNBasicPin*, PDataTypeID, IXNNotifyOperation* Op, TXNNotifyState)
///   {
///     if (auto* S = XNOperationAs<TXNSuppliedBufferOperation>(Op))
///       Use(Query<IQDRealBuffer>(S->Buffer)); // the receiver's own buffer object
///     return {};
///   }
///   TObjectPtr<TQDXNRealSinkPin> In(NewObject<TQDXNRealSinkPin>(
///       Other, OtherLock, MakeEvent<&TOther::Received>(Other)));
///   Out->Connect(In.get()); // an integer source would go through TQDXNIntToRealFormatConverter
/// \endcode
///
/// Which sink takes which source: a sink takes the stream types whose
/// interfaces it implements, matched by exact GUID. The typed sinks take
/// their typed stream ("QD real buffer" for `TQDXNRealSinkPin`), so a source
/// of another element type reaches them through a converter. A plain
/// `TQDXNSinkPin`, one that registered no stream type beyond "QD Universal
/// buffer", also takes the universal type that every buffer source offers:
/// it takes any buffer source directly.
///
/// Layering: this unit needs both the buffers and the pins, so it is a
/// library of its own above both (`zr_buffer_pins`); nothing in `zr_buffers`
/// includes it.
///
/// Start-up: `QDStreamTypesStart` (run when the program starts, and by the
/// first buffer pin made) starts the pin framework and then registers, in
/// this order, the ten buffer stream type names, the buffer send function,
/// the five rows of the buffer stream type table and the eight converters.
///
/// Lock order: `FKJDataSection` of a source pin comes after every lock of
/// the pin framework (pins/XNLocks.h) and is never held while calling out:
/// the replay to a new sink runs after it is released. The buffer stream
/// type table has a lock of its own, held only to copy or change an entry.
///
/// Thread safety: pins are notified on whatever thread sends, as every pin
/// is. Buffers carried by operations may be read on the receiving thread
/// while the sender goes on writing its own buffer object: each operation
/// holds a separate object, and copy-on-write separates the data at the
/// first write. A pin's links are changed by one thread at a time.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h"
#include "pins/XNLocks.h"
#include "pins/XNPins.h"
#include "pins/XNStdTypes.h"

#include <optional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Stream interfaces and stream types
// ---------------------------------------------------------------------------
//
// None adds a method: a pin that receives one of these types implements the
// interface, and deliveries land on its DispatchData.

/// Any buffer.
struct IXNQDGenericStream : virtual IXNDataStream
{
  static constexpr TGUID IID = MakeGUID("{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}");
  using TParent = IXNDataStream;
};

/// A stream of buffers of one element type.
struct IXNQDChannelStream : virtual IXNQDGenericStream
{
  static constexpr TGUID IID = MakeGUID("{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}");
  using TParent = IXNQDGenericStream;
};

struct IXNQDBinaryStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{BD807B57-05AE-44E0-A99F-3D9BAD83395E}");
  using TParent = IXNQDChannelStream;
};

struct IXNQDRealStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{58041272-EF20-4696-87E6-9EE46ABFBD89}");
  using TParent = IXNQDChannelStream;
};

struct IXNQDRealMatrixStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}");
  using TParent = IXNQDChannelStream;
};

struct IXNQDIntegerStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{473B965F-AB43-4493-B9E3-BEE9CF0803D4}");
  using TParent = IXNQDChannelStream;
};

struct IXNQDComplexStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{BD797143-D7C6-4033-B686-9ABA658346CF}");
  using TParent = IXNQDChannelStream;
};

struct IXNQDStringStream : virtual IXNQDChannelStream
{
  static constexpr TGUID IID = MakeGUID("{939000AB-3C12-4A1D-89B5-33DA284E4929}");
  using TParent = IXNQDChannelStream;
};

// The buffer stream types. Those with a receiving interface are its IID.
inline constexpr TGUID XNQDBinaryStreamID = IXNQDBinaryStream::IID;        ///< "QD binary buffer"
inline constexpr TGUID XNQDRealStreamID = IXNQDRealStream::IID;            ///< "QD real buffer"
inline constexpr TGUID XNQDIntegerStreamID = IXNQDIntegerStream::IID;      ///< "QD integer buffer"
inline constexpr TGUID XNQDComplexStreamID = IXNQDComplexStream::IID;      ///< "QD complex buffer"
/// "QD Universal buffer": what every buffer source offers and a plain
/// TQDXNSinkPin takes.
inline constexpr TGUID XNQDUniversalStreamID = MakeGUID("{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}");
/// "QD Generic buffer": the channel stream's GUID (not IXNQDGenericStream's,
/// which names no stream type).
inline constexpr TGUID XNQDGenericStreamID = IXNQDChannelStream::IID;
inline constexpr TGUID XNQDPairedStreamID = MakeGUID("{F4D70F89-B478-4D08-990F-AD03759D0E31}"); ///< "QD Paired Buffers"
inline constexpr TGUID XNQDStringStreamID = IXNQDStringStream::IID;        ///< "QD String"
inline constexpr TGUID XNQDRealMatrixStreamID = IXNQDRealMatrixStream::IID; ///< "QD Real Matrix"
inline constexpr TGUID XNQDUserControlStreamID = MakeGUID("{9E7972F6-919B-491D-A094-18722B974429}"); ///< "User control"

// ---------------------------------------------------------------------------
// The buffer stream type table
// ---------------------------------------------------------------------------

/// Makes a buffer of ASize elements of a type (contents undefined).
using TQDXNCreateFunction = TRef<IQDData> (*)(Cardinal ASize);
using TQDXNUpdateFunction = void (*)();

/// One row of the buffer stream type table.
struct TQDXNStreamTypeEntry
{
  TGUID ID{};
  Integer SampleSize = 0; ///< bytes per element
  TQDXNCreateFunction CreateFunction = nullptr;
  TQDXNUpdateFunction UpdateFunction = nullptr; ///< does nothing for the types registered here
};

/// Adds a row, or, for an ID already present, replaces its two functions and
/// keeps its sample size (ASampleSize is then ignored). Any thread.
void QDXNRegisterStreamType(const TGUID& AID, Integer ASampleSize, TQDXNCreateFunction ACreateFunction,
                            TQDXNUpdateFunction AUpdateFunction);
/// A copy of the row of AID; empty when there is none. Any thread.
std::optional<TQDXNStreamTypeEntry> QDXNFindStreamType(const TGUID& AID);
/// A copy of the table, in registration order. Any thread.
std::vector<TQDXNStreamTypeEntry> QDXNStreamTypes();

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

/// Carries a buffer. The operation holds a buffer object of its own that
/// shares the given buffer's block (`MakeCopy`): the receiver never sees
/// what the sender writes into its buffer afterwards, and a receiver that
/// writes into the carried buffer copies the block first.
class TXNSuppliedBufferOperation : public TXNSuppliedOperation
{
public:
  /// Buffer := ABuffer's MakeCopy. Raises EInvalidCast for a null ABuffer.
  explicit TXNSuppliedBufferOperation(IQDData* ABuffer);
  explicit TXNSuppliedBufferOperation(const TRef<IQDData>& ABuffer) : TXNSuppliedBufferOperation(ABuffer.Get()) {}
  /// Carries ABuffer itself: for a buffer object that nobody else holds (one
  /// the caller has just made and lets go of). Raises EInvalidCast for null.
  struct TAdopt
  {
  };
  TXNSuppliedBufferOperation(TRef<IQDData> ABuffer, TAdopt);

  const TRef<IQDData> Buffer; ///< never empty
};

/// A start with a sample rate: bytes per second on the generic and binary
/// streams, elements per second on the real and integer ones (the buffer
/// send function converts).
class TXNStartSampleRateOperation : public TXNStartRateOperation
{
public:
  explicit TXNStartSampleRateOperation(Real ASampleRate)
      : TXNStartRateOperation(static_cast<Single>(ASampleRate)), SampleRate(ASampleRate)
  {
  }
  const Real SampleRate;
};

// ---------------------------------------------------------------------------
// Events and send functions
// ---------------------------------------------------------------------------

/// The owner's handler of every operation that reaches a buffer pin.
ZR_EVENT(TQDOperationEvent, TXNNotifyResult(TXNBasicPin* Sender, PDataTypeID DataTypeID,
                                            IXNNotifyOperation* Operation, TXNNotifyState State));

/// The registry's send function of the buffer stream types (binary, real,
/// integer, complex, String, Generic, Paired, Real Matrix), for pins that
/// register those types without a submit function. Nothing for a new-link
/// notification. A start-sample-rate operation reaches a real receiver with
/// its rate divided by 8 and an integer receiver divided by 4 (elements
/// instead of bytes); everything else goes unchanged to a generic receiver.
TXNNotifyResult QDXNBufferSend(TXNPin* Sender, IXNStream* Handler, PDataTypeID DataTypeID,
                               IXNNotifyOperation* Operation, TXNNotifyState State);

/// Starts the module (counted; see the file comment). The program's start
/// already did, in any program that links the buffer pins.
void QDStreamTypesStart();
/// Stops the module (counted); the last stop empties the buffer stream type
/// table and stops the pin framework once.
void QDStreamTypesStop();

// ---------------------------------------------------------------------------
// Source pins
// ---------------------------------------------------------------------------

/// An output pin for buffers. Stream types: Clock (forwarded to receivers
/// that take clocks), "QD Universal buffer" (buffer submit); the typed
/// sources add theirs.
///
/// The pin remembers the last start operation it sent (cleared by a stop)
/// and sends it to every sink linked later, alone, right after the link is
/// made, whichever side linked; then it raises its connect event. A sink
/// that the source lets go (DisconnectFrom, Disconnect, a connection limit)
/// or that leaves it (the sink disconnects or links elsewhere) first gets a
/// new stop operation, alone. Neither happens while the sink or its owner
/// is being destroyed, nor for a source that is: they would call into
/// objects on their way out. A converter's output does neither: the source
/// that feeds the converter sends them through it.
///
/// Thread safety: submits may come from any number of threads at once.
class TQDXNSourcePin : public TXNSourcePin, public virtual IXNQDGenericStream
{
  ZR_CLASS(TQDXNSourcePin, TXNSourcePin)
public:
  /// AOperationEvent: receives what sinks send back (may be empty).
  /// AMaxConnections: 0 or less, no limit. AOnConnect: raised after a sink
  /// got linked and received the replay.
  explicit TQDXNSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                          TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {},
                          Integer AMaxConnections = -1, TNotifyEvent AOnConnect = {});
  ~TQDXNSourcePin() override;

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;

  /// Sends a new TXNSuppliedBufferOperation carrying ABuffer (borrowed) to
  /// every linked sink and returns Notify's result. Never raises: a failure
  /// (no buffer, no memory, a receiver that raised) gives an empty result.
  /// Unlinked, nothing is made: two loads and a return.
  TXNNotifyResult SubmitBuffer(IQDData* ABuffer) noexcept;
  template <class I>
  TXNNotifyResult SubmitBuffer(const TRef<I>& ABuffer) noexcept
  {
    return SubmitBuffer(static_cast<IQDData*>(ABuffer.Get()));
  }

  /// The inherited send, then: a start operation (or derived) becomes the
  /// one replayed to new sinks, a stop (or derived) clears it.
  TXNNotifyResult Notify(IXNNotifyOperation* AOperation) override;
  using TXNSourcePin::Notify;
  /// Notify, result dropped.
  void BCBNotify(IXNNotifyOperation* AOperation) { Notify(AOperation); }
  /// Send a new TXNStopOperation, TXNEndStopOperation or
  /// TXNFileEndNoStopOperation.
  void Stop();
  void EndStop();
  void FileEndNoStop();
  /// The start operation a new sink would get now, or empty.
  TRef<IXNNotifyOperation> StartOperation() const;

  /// IXNQDGenericStream: what a sink sends back; the operation event's
  /// result, empty without one.
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;

  /// The submit function of the buffer types: nothing for a new-link
  /// notification; else to the handler's IXNQDGenericStream, else its
  /// IXNDataStream, else SubmitOther.
  TXNNotifyResult BufferSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State);
  /// The submit function of the clock type: to the handler's IXNClockStream
  /// (new-link notifications included).
  TXNNotifyResult ClockSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                              TXNNotifyState State);

  void Disconnect() override;
  void DisconnectFrom(TXNBasicPin* AOtherPin) override;
  void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder) override;
  void AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin) override;
  /// The inherited first delivery; for a link just made, the replay and the
  /// connect event follow (see the class comment).
  void NotifyNewLink(TXNBasicPin* ASink) override;

protected:
  /// The last step of BufferSubmit, for a receiver that takes neither
  /// interface: nothing here.
  virtual TXNNotifyResult SubmitOther(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                      TXNNotifyState State);
  /// Whether a send would reach anyone: SubmitBuffer makes nothing when not.
  Boolean HasReceivers() const noexcept
  {
    return FSinkCountHint.load(std::memory_order_relaxed) != 0 ||
           FDispatcher.load(std::memory_order_relaxed) != nullptr;
  }

private:
  /// Sends AOperation to ASink alone. Through a converter that also feeds
  /// other sinks, a send through the converter would reach them too (or,
  /// when ASink's entry is not the converter's first, nobody): the
  /// converter's output then serves ASink itself, with the start it last
  /// passed on for a replay (AReplay), else with AOperation. Never raises.
  void SendToSinkAlone(TXNBasicPin* ASink, IXNNotifyOperation* AOperation, Boolean AReplay) noexcept;
  /// Sends a new stop to ASink alone when both ends may still be called.
  void StopSink(TXNBasicPin* ASink) noexcept;
  /// Whether this pin sends replays and stops itself (not a converter's
  /// output).
  Boolean ServesLinkSignals() const noexcept { return !XNPinConverter(this); }

  const TQDOperationEvent FOperationEvent; // set once, read without a lock
  const TNotifyEvent FOnConnect;            // set once, read without a lock
  mutable TXNCriticalSection FKJDataSection; // owned; guards the two fields below
  TRef<IXNNotifyOperation> FStartOperation;  // the last start sent; cleared by a stop
  std::vector<TXNBasicPin*> FNewSinks;       // linked, replay not yet sent (not owned)
};

/// A source of byte buffers. Stream types: Clock, Universal, "QD binary
/// buffer".
class TQDXNBinarySourcePin : public TQDXNSourcePin, public virtual IXNQDBinaryStream
{
  ZR_CLASS(TQDXNBinarySourcePin, TQDXNSourcePin)
public:
  explicit TQDXNBinarySourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// A source of real buffers. Stream types: Clock, Universal, Float (only
/// with AUseFloat: a float or real value sink gets each buffer's last
/// element), "QD real buffer".
class TQDXNRealSourcePin : public TQDXNSourcePin, public virtual IXNQDRealStream
{
  ZR_CLASS(TQDXNRealSourcePin, TQDXNSourcePin)
public:
  explicit TQDXNRealSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                              TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {},
                              Boolean AUseFloat = false);
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// The submit function of the Float type: for a supplied buffer that is a
  /// real buffer with at least one element, its last element as a real
  /// value to a receiver that takes reals, else as a single to one that
  /// takes floats. Nothing else is forwarded (new-link notifications, other
  /// operations, an empty buffer).
  TXNNotifyResult LastValueSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                  TXNNotifyState State);
};

/// A source of text. Stream types: Clock, Universal, the standard string
/// type (string submit), "QD String"; it sends TXNSuppliedStringOperation.
class TQDXNStringSourcePin : public TQDXNSourcePin, public virtual IXNQDStringStream
{
  ZR_CLASS(TQDXNStringSourcePin, TQDXNSourcePin)
public:
  explicit TQDXNStringSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// Sends a new TXNSuppliedStringOperation of AText; never raises (empty
  /// result instead), nothing made when unlinked.
  TXNNotifyResult SubmitString(const std::string& AText) noexcept;
  /// The submit function of the standard string type: a supplied operation
  /// (not a new-link notification) goes unchanged to the handler's
  /// IXNStringStream.
  TXNNotifyResult StringSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State);
};

/// A source of real matrices. Stream types: Clock, Universal, "QD Real
/// Matrix".
class TQDXNRealMatrixSourcePin : public TQDXNSourcePin, public virtual IXNQDRealMatrixStream
{
  ZR_CLASS(TQDXNRealMatrixSourcePin, TQDXNSourcePin)
public:
  explicit TQDXNRealMatrixSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                    TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// A source of integer buffers. Stream types: Clock, Universal, "QD integer
/// buffer".
class TQDXNIntegerSourcePin : public TQDXNSourcePin, public virtual IXNQDIntegerStream
{
  ZR_CLASS(TQDXNIntegerSourcePin, TQDXNSourcePin)
public:
  explicit TQDXNIntegerSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                 TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// A source of complex buffers. Stream types: Clock, Universal, "QD complex
/// buffer".
class TQDXNComplexSourcePin : public TQDXNSourcePin, public virtual IXNQDComplexStream
{
  ZR_CLASS(TQDXNComplexSourcePin, TQDXNSourcePin)
public:
  explicit TQDXNComplexSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                 TRef<IXNLock> AInputOwnerLock = nullptr, TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

// ---------------------------------------------------------------------------
// Sink pins
// ---------------------------------------------------------------------------

/// An input pin for buffers: every operation that reaches it goes to the
/// owner's operation event, on the sending thread. Stream types (for sends
/// back to the source): "QD Universal buffer" (sink submit); the typed sinks
/// add theirs. IgnoreUpstream is set: a link needs no way back.
///
/// It takes the universal type, and so any buffer source, as long as it has
/// registered no stream type of its own beyond "QD Universal buffer" (see
/// the file comment). Its connect event is raised after it got linked to a
/// source, its disconnect event after it lost its source.
class TQDXNSinkPin : public TXNSinkPin, public virtual IXNQDGenericStream
{
  ZR_CLASS(TQDXNSinkPin, TXNSinkPin)
public:
  explicit TQDXNSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                        TQDOperationEvent AOperationEvent = {}, TNotifyEvent AOnConnect = {},
                        TNotifyEvent AOnDisconnect = {});

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// IXNQDGenericStream: the operation event's result, empty without one.
  TXNNotifyResult DispatchData(PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                               TXNNotifyState State) override;
  /// Notify (back to the source), result dropped.
  void BCBNotify(IXNNotifyOperation* AOperation) { Notify(AOperation); }
  /// Sends a new TXNMasterPumpOperation naming ASender back to the source.
  TXNNotifyResult MasterPump(TObject* ASender);
  /// The submit function of the sink's types (sends back to the source):
  /// nothing for a new-link notification; else to the handler's
  /// IXNQDGenericStream.
  TXNNotifyResult SinkSubmit(IXNStream* Handler, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                             TXNNotifyState State);

  Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder) override;

private:
  /// Raises the connect and disconnect events for a change of the source
  /// from ABefore to the present one.
  void RaiseLinkEvents(TXNBasicPin* ABefore);
  /// Whether the pin takes the universal type (see the class comment).
  Boolean TakesAnyBuffer() const noexcept;

  const TQDOperationEvent FOperationEvent; // set once, read without a lock
  const TNotifyEvent FOnConnect;            // set once, read without a lock
  const TNotifyEvent FOnDisconnect;         // set once, read without a lock
  // Changed only by the thread that changes the pin's links (one at a time).
  Integer FLinkDepth = 0; // ConnectAfter calls in progress (nested through a converter)
};

/// Takes integer buffers ("QD integer buffer").
class TQDXNIntegerSinkPin : public TQDXNSinkPin, public virtual IXNQDIntegerStream
{
  ZR_CLASS(TQDXNIntegerSinkPin, TQDXNSinkPin)
public:
  explicit TQDXNIntegerSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                               TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// Takes real buffers ("QD real buffer").
class TQDXNRealSinkPin : public TQDXNSinkPin, public virtual IXNQDRealStream
{
  ZR_CLASS(TQDXNRealSinkPin, TQDXNSinkPin)
public:
  explicit TQDXNRealSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                            TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// Takes complex buffers ("QD complex buffer").
class TQDXNComplexSinkPin : public TQDXNSinkPin, public virtual IXNQDComplexStream
{
  ZR_CLASS(TQDXNComplexSinkPin, TQDXNSinkPin)
public:
  explicit TQDXNComplexSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                               TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// Takes byte buffers ("QD binary buffer").
class TQDXNBinarySinkPin : public TQDXNSinkPin, public virtual IXNQDBinaryStream
{
  ZR_CLASS(TQDXNBinarySinkPin, TQDXNSinkPin)
public:
  explicit TQDXNBinarySinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                              TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// Takes text ("QD String": TXNSuppliedStringOperation).
class TQDXNStringSinkPin : public TQDXNSinkPin, public virtual IXNQDStringStream
{
  ZR_CLASS(TQDXNStringSinkPin, TQDXNSinkPin)
public:
  explicit TQDXNStringSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                              TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// Takes real matrices ("QD Real Matrix").
class TQDXNRealMatrixSinkPin : public TQDXNSinkPin, public virtual IXNQDRealMatrixStream
{
  ZR_CLASS(TQDXNRealMatrixSinkPin, TQDXNSinkPin)
public:
  explicit TQDXNRealMatrixSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                  TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

// ---------------------------------------------------------------------------
// Format converters
// ---------------------------------------------------------------------------

/// Base of the buffer converters: its output pin's operation event sends
/// what a sink sends back to the output on upstream through the input
/// (PassUpstream).
class TQDXNFormatConverter : public TXNFormatConverter
{
  ZR_CLASS(TQDXNFormatConverter, TXNFormatConverter)
public:
  using TXNFormatConverter::TXNFormatConverter;
  /// The output pin's operation event.
  TXNNotifyResult PassBack(TXNBasicPin* Sender, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                           TXNNotifyState State);

protected:
  /// Makes the output pin (TOut, with PassBack as its event), then the input
  /// pin (TIn, made from AInputArgs), both with the converter as owner and
  /// its lock as owner lock, and hands them over (SetPins).
  template <class TIn, class TOut, class... TArgs>
  void MakePins(TArgs... AInputArgs)
  {
    const TRef<IXNLock> Lock(GetLock().Get());
    TObjectPtr<TOut> Out(NewObject<TOut>(this, Lock, nullptr, MakeEvent<&TQDXNFormatConverter::PassBack>(this)));
    TObjectPtr<TIn> In(NewObject<TIn>(this, Lock, AInputArgs...));
    SetPins(In.release(), Out.release());
  }
};

/// Base of the five buffer-to-buffer converters: a supplied buffer is
/// turned into the output form (ConvertBuffer) and sent on in a new supplied
/// buffer operation; any other operation (start, stop, ...) goes through
/// unchanged. The result is the output's Notify's.
class TQDXNBufferFormatConverter : public TQDXNFormatConverter
{
  ZR_CLASS(TQDXNBufferFormatConverter, TQDXNFormatConverter)
public:
  using TQDXNFormatConverter::TQDXNFormatConverter;
  /// The input pin's operation event.
  TXNNotifyResult Convert(TXNBasicPin* Sender, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                          TXNNotifyState State);

protected:
  /// The output form of ABuffer: a new buffer object nobody else holds.
  virtual TRef<IQDData> ConvertBuffer(IQDData* ABuffer);
  template <class TIn, class TOut>
  void MakeBufferPins()
  {
    MakePins<TIn, TOut>(MakeEvent<&TQDXNBufferFormatConverter::Convert>(this));
  }
};

/// "QD integer buffer" to "QD binary buffer": the same block and bytes seen
/// as bytes (TQDBlockBuffer::CreateUniversal, no copy).
class TQDXNIntToBinaryFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNIntToBinaryFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNIntToBinaryFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// "QD real buffer" to "QD binary buffer", as TQDXNIntToBinaryFormatConverter.
class TQDXNRealToBinaryFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNRealToBinaryFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNRealToBinaryFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// "QD complex buffer" to "QD binary buffer", as TQDXNIntToBinaryFormatConverter.
class TQDXNComplexToBinaryFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNComplexToBinaryFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNComplexToBinaryFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// "QD integer buffer" to "QD real buffer": a new real buffer of the values
/// (TQDRealBuffer::CreateIntegerData). A supplied buffer that is not an
/// integer buffer raises EInvalidCast, which reaches the sender's send.
class TQDXNIntToRealFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNIntToRealFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNIntToRealFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// "QD real buffer" to "QD Real Matrix": a 1 x N matrix sharing the block
/// (TQDRealMatrixBuffer::CreateUniversal).
class TQDXNRealToRealMatrixFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNRealToRealMatrixFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNRealToRealMatrixFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// The standard date-time stream to "QD String": each value as its ISO 8601
/// text (QDXNDateTimeText).
class TQDXNTimeToStringFormatConverter : public TQDXNFormatConverter
{
  ZR_CLASS(TQDXNTimeToStringFormatConverter, TQDXNFormatConverter)
public:
  explicit TQDXNTimeToStringFormatConverter(TComponent* AOwner);

private:
  void Convert(TXNPin* Sender, TDateTime AValue);
};

/// The standard integer stream to "QD String": each value in decimal.
class TQDXNIntegerToStringFormatConverter : public TQDXNFormatConverter
{
  ZR_CLASS(TQDXNIntegerToStringFormatConverter, TQDXNFormatConverter)
public:
  explicit TQDXNIntegerToStringFormatConverter(TComponent* AOwner);

private:
  void Convert(TXNPin* Sender, Integer AValue);
};

/// The standard real stream to "QD String": each value in the shortest form
/// that reads back to the same double (QDXNRealText).
class TQDXNRealToStringFormatConverter : public TQDXNFormatConverter
{
  ZR_CLASS(TQDXNRealToStringFormatConverter, TQDXNFormatConverter)
public:
  explicit TQDXNRealToStringFormatConverter(TComponent* AOwner);

private:
  void Convert(TXNPin* Sender, Real AValue);
};

// The text forms of the value converters. They depend on no locale.

/// Decimal: "42", "-7".
std::string QDXNIntegerText(Integer AValue);
/// The shortest text that reads back (strtod) to the same double: "0.1",
/// "1e+300", "-0"; "inf", "-inf", "nan" for the non-finite values.
std::string QDXNRealText(Real AValue);
/// ISO 8601 date and time to the millisecond: "2026-12-13T10:15:30.000".
/// The whole days count from 1899-12-30 and the fraction is the time of
/// day, also for negative values (-1.25 is 1899-12-29T06:00:00.000). Years
/// take at least four digits, counted astronomically before year 1 (0000,
/// -0001, ...). A value that is no date (not finite, or a billion days or
/// more away) gives its QDXNRealText.
std::string QDXNDateTimeText(TDateTime AValue);
