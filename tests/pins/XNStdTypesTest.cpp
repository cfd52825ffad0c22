/*
 * Tests the standard stream types and converters. This covers the registry order of type names and
 * converter classes, and the exact stream interfaces each standard pin answers. It also covers
 * values passed from source to sink, directly or through a converter, and the sending rules of
 * Submit calls, SetValue and ranged sources. Further tests cover source notification events, the
 * clock link's back channel, and how converters are chosen, replaced, kept and released. TStdTest
 * owns every pin it makes, all on one component and one lock. Typed sinks report to a shared
 * TRecorder, recording sinks keep their own log, and LogOf and ClearLog pick whichever applies.
 */
#include "pins/XNStdTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// %.17g prints enough digits to tell any two doubles apart. So a float widened to double shows its
// exact value, e.g. 0.1f prints as 0.10000000149011612, while 2.5 prints as 2.5.
std::string Fmt(Real AValue)
{
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", AValue);
  return Text;
}

// ---------------------------------------------------------------------------
// Fixtures: a recorder for the typed sinks' events, and sinks of the types
// no standard sink takes
// ---------------------------------------------------------------------------

/// Records what the typed sinks' events report, as text.
class TRecorder : public TObject
{
public:
  // The single is widened to Real for Fmt, so the log shows the float's exact value.
  void Float(TXNPin*, Single AValue) { Log.push_back(Fmt(AValue)); }
  void Real_(TXNPin*, Real AValue) { Log.push_back(Fmt(AValue)); }
  void Integer_(TXNPin*, Integer AValue) { Log.push_back(std::to_string(AValue)); }
  void Int64_(TXNPin*, Int64 AValue) { Log.push_back(std::to_string(AValue)); }
  void DateTime(TXNPin*, TDateTime AValue) { Log.push_back(Fmt(AValue)); }
  // AFilled adds a trailing " filled" only when true, e.g. 5, 0, 10, true gives "5 [0,10] filled".
  void IntValue(TXNPin*, Integer AValue, Integer AMin, Integer AMax, Boolean AFilled)
  {
    Log.push_back(Range(AValue, AMin, AMax, AFilled));
  }
  void Int64Value(TXNPin*, Int64 AValue, Int64 AMin, Int64 AMax, Boolean AFilled)
  {
    Log.push_back(Range(AValue, AMin, AMax, AFilled));
  }
  void IntRange(TXNPin*, Integer AMin, Integer AMax) { Log.push_back(Range(AMin, AMax)); }
  void Int64Range(TXNPin*, Int64 AMin, Int64 AMax) { Log.push_back(Range(AMin, AMax)); }

  // Integer and Int64 values both go through these Int64 overloads, so one text format serves both
  // range events.
  static std::string Range(Int64 AMin, Int64 AMax)
  {
    return "[" + std::to_string(AMin) + "," + std::to_string(AMax) + "]";
  }
  static std::string Range(Int64 AValue, Int64 AMin, Int64 AMax, Boolean AFilled)
  {
    return std::to_string(AValue) + " " + Range(AMin, AMax) + (AFilled ? " filled" : "");
  }

  std::vector<std::string> Log;
};

/// A sink that records every operation it gets, as text.
class TRecordingSink : public TXNSinkPin
{
  ZR_CLASS(TRecordingSink, TXNSinkPin)
public:
  using TXNSinkPin::TXNSinkPin;
  // Stores the state, then one text for the first class that matches, in this order: "v
  // [min,max]", "v", "[min,max]", "single v", "clock", else "other". It returns Result, which is
  // default-constructed unless a test sets it.
  TXNNotifyResult Record(IXNNotifyOperation* AOperation, TXNNotifyState AState)
  {
    States.push_back(AState);
    if (auto* VR = XNOperationAs<TXNSuppliedRealValueRangeOperation>(AOperation))
      Log.push_back(Fmt(VR->Value) + " [" + Fmt(VR->Min) + "," + Fmt(VR->Max) + "]");
    else if (auto* R = XNOperationAs<TXNSuppliedRealOperation>(AOperation))
      Log.push_back(Fmt(R->Value));
    else if (auto* RR = XNOperationAs<TXNSuppliedRealRangeOperation>(AOperation))
      Log.push_back("[" + Fmt(RR->Min) + "," + Fmt(RR->Max) + "]");
    else if (auto* S = XNOperationAs<TXNSuppliedSingleOperation>(AOperation))
      Log.push_back("single " + Fmt(S->Value));
    else if (XNOperationAs<TXNClockOperation>(AOperation))
      Log.push_back("clock");
    else
      Log.push_back("other");
    return Result;
  }
  std::vector<std::string> Log;
  std::vector<TXNNotifyState> States;
  TXNNotifyResult Result;
};
ZR_PUBLISHED(TRecordingSink)

/// Takes the real type only (not the float type, as TXNRealSinkPin does).
class TRealOnlySink : public TRecordingSink, public virtual IXNRealStream
{
  ZR_CLASS(TRealOnlySink, TRecordingSink)
public:
  using TRecordingSink::TRecordingSink;
  // Answering IXNRealStream alone means a float source can reach this sink only through the float
  // to real converter.
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (XNQueryStreamInterface<IXNRealStream>(this, AIID, AObj))
      return S_OK;
    return TRecordingSink::QueryInterface(AIID, AObj);
  }
  // Every type that arrives is handed to Record, whatever its ID.
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    return Record(AOperation, AState);
  }
};
ZR_PUBLISHED(TRealOnlySink)

/// Takes the "Ranged Real" type only.
class TRangedRealSink : public TRecordingSink, public virtual IXNRealRangedStream
{
  ZR_CLASS(TRangedRealSink, TRecordingSink)
public:
  using TRecordingSink::TRecordingSink;
  // Answering the ranged real interface alone makes ranged integer sources link through the ranged
  // converters.
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (XNQueryStreamInterface<IXNRealRangedStream>(this, AIID, AObj))
      return S_OK;
    return TRecordingSink::QueryInterface(AIID, AObj);
  }
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    return Record(AOperation, AState);
  }
};
ZR_PUBLISHED(TRangedRealSink)

/// Takes the clock type, and sends back over it to a clock source.
class TClockSink : public TRecordingSink, public virtual IXNClockStream
{
  ZR_CLASS(TClockSink, TRecordingSink)
public:
  TClockSink(TPersistent* AOwner, TRef<IXNLock> ALock) : TRecordingSink(AOwner, std::move(ALock))
  {
    // Adds the clock type with SubmitBack as its send function, so a Notify from this sink travels
    // back over the clock link to the clock source.
    AddType(XNClockStreamID, MakeEvent<&TClockSink::SubmitBack>(this));
  }
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (XNQueryStreamInterface<IXNClockStream>(this, AIID, AObj))
      return S_OK;
    return TRecordingSink::QueryInterface(AIID, AObj);
  }
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    return Record(AOperation, AState);
  }
  // AHandler is the far end of the link. If it is not a clock stream, nothing is sent and a
  // default result is returned.
  TXNNotifyResult SubmitBack(IXNStream* AHandler, PDataTypeID AType, IXNNotifyOperation* AOperation,
                             TXNNotifyState AState)
  {
    IXNClockStream* C = XNStreamAs<IXNClockStream>(AHandler);
    return C ? C->DispatchData(AType, AOperation, AState) : TXNNotifyResult{};
  }
};
ZR_PUBLISHED(TClockSink)

/// Takes the data type itself (what the registry's send function serves).
class TDataSink : public TRecordingSink, public virtual IXNDataStream
{
  ZR_CLASS(TDataSink, TRecordingSink)
public:
  using TRecordingSink::TRecordingSink;
  // Answers the data stream interface itself, the type that DataStreamSend from the registry
  // serves.
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (XNQueryStreamInterface<IXNDataStream>(this, AIID, AObj))
      return S_OK;
    return TRecordingSink::QueryInterface(AIID, AObj);
  }
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    return Record(AOperation, AState);
  }
};
ZR_PUBLISHED(TDataSink)

/// A float to real converter that doubles each value, to tell it from the
/// standard one.
class TDoublingFloatToReal : public TXNFormatConverter
{
  ZR_CLASS(TDoublingFloatToReal, TXNFormatConverter)
public:
  explicit TDoublingFloatToReal(TComponent* AOwner) : TXNFormatConverter(AOwner)
  {
    // The converter's own lock is shared by both pins. Each TObjectPtr owns its pin until release
    // hands it to SetPins as input and output.
    const TRef<IXNLock> Lock(GetLock().Get());
    TObjectPtr<TXNRealSourcePin> Out(NewObject<TXNRealSourcePin>(this, Lock));
    TObjectPtr<TXNFloatSinkPin> In(
        NewObject<TXNFloatSinkPin>(this, Lock, MakeEvent<&TDoublingFloatToReal::Convert>(this)));
    SetPins(In.release(), Out.release());
  }
  // Doubling tells this converter apart from the standard one: 1.5f goes out as 3.
  void Convert(TXNPin*, Single AValue) { static_cast<TXNRealSourcePin*>(OutputPin())->SubmitReal(2.0 * AValue); }
};
ZR_PUBLISHED(TDoublingFloatToReal)

/// The type of the sink that the upstream converter feeds.
constexpr TGUID KUpstreamTestType = MakeGUID("{5A1C3E7B-9D2F-4B6A-8C0E-1F3A5B7C9D2E}");

// A stream interface with an IID of its own, so a sink can ask for a type that no standard
// converter produces.
struct IUpstreamTestStream : virtual IXNBasicStream
{
  static constexpr TGUID IID = KUpstreamTestType;
  using TParent = IXNBasicStream;
};

class TUpstreamTestSink : public TRecordingSink, public virtual IUpstreamTestStream
{
  ZR_CLASS(TUpstreamTestSink, TRecordingSink)
public:
  using TRecordingSink::TRecordingSink;
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (XNQueryStreamInterface<IUpstreamTestStream>(this, AIID, AObj))
      return S_OK;
    return TRecordingSink::QueryInterface(AIID, AObj);
  }
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    return Record(AOperation, AState);
  }
};
ZR_PUBLISHED(TUpstreamTestSink)

/// An integer input that can send clock operations back to its source.
class TClockBackIntegerSink : public TXNIntegerSinkPin
{
  ZR_CLASS(TClockBackIntegerSink, TXNIntegerSinkPin)
public:
  TClockBackIntegerSink(TPersistent* AOwner, TRef<IXNLock> ALock) : TXNIntegerSinkPin(AOwner, std::move(ALock))
  {
    // Adds the clock type with a back-sending function to the integer input. This gives the
    // converter's input an upstream clock type over which PassUpstream reaches the source.
    AddType(XNClockStreamID, MakeEvent<&TClockBackIntegerSink::SubmitBack>(this));
  }
  TXNNotifyResult SubmitBack(IXNStream* AHandler, PDataTypeID AType, IXNNotifyOperation* AOperation,
                             TXNNotifyState AState)
  {
    IXNClockStream* C = XNStreamAs<IXNClockStream>(AHandler);
    return C ? C->DispatchData(AType, AOperation, AState) : TXNNotifyResult{};
  }
};
ZR_PUBLISHED(TClockBackIntegerSink)

/// Integers to the upstream test type, with an input that passes clock
/// operations back.
class TUpstreamConverter : public TXNFormatConverter
{
  ZR_CLASS(TUpstreamConverter, TXNFormatConverter)
public:
  // The output carries the test type and the input is the clock-answering integer sink. Registered
  // for integer to test type, it sits between an integer source and TUpstreamTestSink.
  explicit TUpstreamConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
  {
    const TRef<IXNLock> Lock(GetLock().Get());
    TObjectPtr<TXNSourcePin> Out(NewObject<TXNSourcePin>(this, Lock));
    Out->AddType(KUpstreamTestType);
    TObjectPtr<TClockBackIntegerSink> In(NewObject<TClockBackIntegerSink>(this, Lock));
    SetPins(In.release(), Out.release());
  }
};
ZR_PUBLISHED(TUpstreamConverter)

/// An integer source whose clock interface records what comes back.
class TAnsweringIntegerSource : public TXNIntegerSourcePin
{
  ZR_CLASS(TAnsweringIntegerSource, TXNIntegerSourcePin)
public:
  using TXNIntegerSourcePin::TXNIntegerSourcePin;
  // Records each operation sent back over the clock link, with its state, and answers
  // nrDataChanged so callers can see the answer came from here.
  TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState) override
  {
    Back.push_back({AOperation->Instance()->OperationID(), AState});
    return {nrDataChanged};
  }
  struct TBack
  {
    Cardinal OperationID;
    TXNNotifyState State;
  };
  std::vector<TBack> Back;
};
ZR_PUBLISHED(TAnsweringIntegerSource)

/// Owns the pins a test makes, with one component and its lock as owner.
class TStdTest : public ::testing::Test
{
public:
  // Owner and Lock are declared before Pins, so they outlive the pins that use them.
  TObjectPtr<TComponent> Owner{NewObject<TComponent>(nullptr)};
  TRef<TXNLock> Lock = TXNLock::Create();
  TRecorder Recorder;
  std::vector<TObjectPtr<TXNBasicPin>> Pins;

  // Frees the pins newest first, before the lock and owner members go.
  ~TStdTest() override
  {
    while (!Pins.empty())
      Pins.pop_back();
  }

  template <class T, class... TArgs>
  T* Make(TArgs&&... AArgs)
  {
    // Owner and lock come first, and any further arguments, such as events, are forwarded after
    // them.
    T* P = NewObject<T>(Owner.get(), TRef<IXNLock>(Lock.Get()), std::forward<TArgs>(AArgs)...);
    // Pins takes ownership, so tests hold raw pointers that stay valid to the end of the test.
    Pins.emplace_back(P);
    return P;
  }

  // The typed sinks, reporting to the recorder.
  TXNSinkPin* RealSink() { return Make<TXNRealSinkPin>(MakeEvent<&TRecorder::Real_>(&Recorder)); }
  TXNSinkPin* FloatSink() { return Make<TXNFloatSinkPin>(MakeEvent<&TRecorder::Float>(&Recorder)); }
  TXNSinkPin* IntegerSink() { return Make<TXNIntegerSinkPin>(MakeEvent<&TRecorder::Integer_>(&Recorder)); }
  TXNSinkPin* Int64Sink() { return Make<TXNInt64SinkPin>(MakeEvent<&TRecorder::Int64_>(&Recorder)); }
  TXNSinkPin* DateTimeSink() { return Make<TXNDateTimeSinkPin>(MakeEvent<&TRecorder::DateTime>(&Recorder)); }
  TXNSinkPin* IntAndRangedSink()
  {
    return Make<TXNIntAndRangedSinkPin>(MakeEvent<&TRecorder::IntValue>(&Recorder),
                                        MakeEvent<&TRecorder::IntRange>(&Recorder));
  }
  TXNSinkPin* Int64AndRangedSink()
  {
    return Make<TXNInt64AndRangedSinkPin>(MakeEvent<&TRecorder::Int64Value>(&Recorder),
                                          MakeEvent<&TRecorder::Int64Range>(&Recorder));
  }
  /// What a sink recorded: the recorder's log, or the recording sink's own.
  std::vector<std::string> LogOf(TXNSinkPin* ASink)
  {
    // A recording sink keeps its own log; any other sink reports to the shared recorder.
    if (auto* R = dynamic_cast<TRecordingSink*>(ASink))
      return R->Log;
    return Recorder.Log;
  }
  void ClearLog(TXNSinkPin* ASink)
  {
    if (auto* R = dynamic_cast<TRecordingSink*>(ASink))
      R->Log.clear();
    // The recorder's log is cleared in either case.
    Recorder.Log.clear();
  }
};

// ---------------------------------------------------------------------------
// Registrations
// ---------------------------------------------------------------------------

TEST(XNStdTypesRegistry, TheStandardNamesComeFirstInOrderThenTheDataStreamsSendFunction)
{
  // Looks each standard type up by GUID and checks its display name, and that its registry index
  // grows down the list. The data stream type, which has no name and DataStreamSend as its send
  // function, must come after all of them.
  struct TCase
  {
    const char* GUID;
    const char* Name;
  };
  const TCase Cases[] = {
      {"{48CDAF9F-00C7-4B45-999D-4EE25353A952}", "Clock"},
      {"{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}", "32 bit Integer"},
      {"{6D054E38-F733-4212-8D5A-0E866802F866}", "64 bit Integer"},
      {"{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}", "Float"},
      {"{208F9564-3C20-4C97-BB77-2FC5AE6E4194}", "Real"},
      {"{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}", "Real Complex"},
      {"{7AA677AE-F983-4714-8E64-EC6F3D17695B}", "Boolean"},
      {"{3241B885-95E1-495F-ACEC-4A1C98872B63}", "Character"},
      {"{25C048B4-89D4-4277-AA98-A835EB29F5C1}", "Sting"},
      {"{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}", "Ranged 32 bit Integer"},
      {"{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}", "Ranged 64 bit Integer"},
      {"{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}", "Ranged Real"},
      {"{475D7D8B-4796-42A5-8F8E-B512B8FD2704}", "Date/Time"},
  };
  // -1 lets the first index be any valid one.
  Integer Previous = -1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TGUID ID = StringToGUID(C.GUID);
    ASSERT_NE(XNFindStreamType(ID), nullptr);
    EXPECT_EQ(GetStreamTypeName(ID), C.Name);
    const Integer Index = FindStreamTypeEntry(ID);
    EXPECT_GT(Index, Previous) << "registered in this order";
    Previous = Index;
  }
  const TXNStreamTypeEntry* Data = XNFindStreamType(IXNDataStream::IID);
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->SendFunction, &DataStreamSend);
  EXPECT_EQ(Data->Name, "");
  EXPECT_GT(FindStreamTypeEntry(IXNDataStream::IID), Previous);
}

// Each of the seven pairs must resolve to its class, and the classes must sit in the converter
// table in the listed order.
TEST(XNStdTypesRegistry, TheSevenConvertersAreRegisteredInOrder)
{
  struct TCase
  {
    TGUID In, Out;
    const TClassInfo& Class;
  };
  const TCase Cases[] = {
      {XNIntegerStreamID, XNFloatStreamID, TXNIntToFloatFormatConverter::StaticClass()},
      {XNIntegerStreamID, XNRealStreamID, TXNIntToRealFormatConverter::StaticClass()},
      {XNInt64StreamID, XNFloatStreamID, TXNInt64ToFloatFormatConverter::StaticClass()},
      {XNInt64StreamID, XNRealStreamID, TXNInt64ToRealFormatConverter::StaticClass()},
      {XNFloatStreamID, XNRealStreamID, TXNFloatToRealFormatConverter::StaticClass()},
      {XNIntRangedStreamID, XNRealRangedStreamID, TXNIntToRealRangedFormatConverter::StaticClass()},
      {XNInt64RangedStreamID, XNRealRangedStreamID, TXNInt64ToRealRangedFormatConverter::StaticClass()},
  };
  Integer Previous = -1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Class.Name);
    EXPECT_EQ(FindFormatConverter(C.In, C.Out), &C.Class);
    // Scans the whole table and keeps the last index holding this class; -1 stays if it is absent,
    // which fails the check.
    Integer Index = -1;
    for (Integer I = 0; I < XNConverterCount(); ++I)
      if (XNConverterAt(I).ConverterClass == &C.Class)
        Index = I;
    EXPECT_GT(Index, Previous);
    Previous = Index;
  }
  // No converter goes from real to integer.
  EXPECT_EQ(FindFormatConverter(XNRealStreamID, XNIntegerStreamID), nullptr);
}

// ---------------------------------------------------------------------------
// Stream interfaces: exact GUIDs only
// ---------------------------------------------------------------------------

TEST_F(TStdTest, PinsAnswerExactlyTheStreamInterfacesTheyImplement)
{
  // Each pin is probed with every interface ID here and must answer exactly those in its Accepts
  // list.
  const TGUID All[] = {IXNBasicStream::IID, IXNClockStream::IID,      IXNDataStream::IID,
                       IXNIntegerStream::IID, IXNFloatStream::IID,    IXNRealStream::IID,
                       IXNIntRangedStream::IID, IXNInt64Stream::IID,  IXNInt64RangedStream::IID,
                       IXNDateTimeStream::IID, IXNRealRangedStream::IID};
  struct TCase
  {
    const char* Name;
    TXNBasicPin* Pin;
    std::vector<TGUID> Accepts;
  };
  // A real sink also takes float, and the integer and ranged sinks also take the plain type. The
  // real source, like the clock source, answers only the clock type.
  const TCase Cases[] = {
      {"float sink", FloatSink(), {XNFloatStreamID}},
      {"real sink", RealSink(), {XNRealStreamID, XNFloatStreamID}},
      {"integer sink", IntegerSink(), {XNIntegerStreamID}},
      {"64-bit integer sink", Int64Sink(), {XNInt64StreamID}},
      {"date-time sink", DateTimeSink(), {XNDateTimeStreamID}},
      {"integer and ranged sink", IntAndRangedSink(), {XNIntRangedStreamID, XNIntegerStreamID}},
      {"64-bit integer and ranged sink", Int64AndRangedSink(), {XNInt64RangedStreamID, XNInt64StreamID}},
      {"clock source", Make<TXNClockSourcePin>(), {XNClockStreamID}},
      {"real source", Make<TXNRealSourcePin>(), {XNClockStreamID}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const TGUID& ID : All) {
      const bool Expected = std::find(C.Accepts.begin(), C.Accepts.end(), ID) != C.Accepts.end();
      EXPECT_EQ(C.Pin->QueryStreamInterface(ID), Expected) << GUIDToString(ID);
    }
  }
}

// ---------------------------------------------------------------------------
// Values end to end, directly and through the standard converters
// ---------------------------------------------------------------------------

struct TFlowCase
{
  const char* Name;
  std::function<TXNSourcePin*(TStdTest&)> Source;
  std::function<TXNSinkPin*(TStdTest&)> Sink;
  // The type GetConnectionID reports for the link. Through a converter it is the source's type,
  // e.g. integer for integer to real.
  TGUID LinkType;
  // Names the converter class the sink must end up with.
  const TClassInfo* Converter; // null: a direct link
  // Sends one value; called before or after the link is made.
  std::function<void(TXNSourcePin*)> Send;
  std::string Expected; // what the sink reports for the value sent
};

template <class T>
T* As(TXNSourcePin* APin)
{
  // Unchecked downcast: each case's Send pairs it with the source class that its Source maker
  // builds.
  return static_cast<T*>(APin);
}

std::vector<TFlowCase> FlowCases()
{
  // A maker of a pin of class P (given as a null pointer of that class), and
  // of a typed sink through the fixture's helper.
  auto Src = [](auto* ATag) {
    using P = std::remove_pointer_t<decltype(ATag)>;
    // The maker takes the fixture, so the pin is owned by the test that runs the case.
    return [](TStdTest& F) -> TXNSourcePin* { return F.Make<P>(); };
  };
  auto Recording = [](auto* ATag) {
    using P = std::remove_pointer_t<decltype(ATag)>;
    return [](TStdTest& F) -> TXNSinkPin* { return F.Make<P>(); };
  };
  // Turns a TStdTest member such as RealSink into a maker that calls it on the fixture.
  auto Sink = [](TXNSinkPin* (TStdTest::*AMake)()) { return [AMake](TStdTest& F) { return (F.*AMake)(); }; };
  // 2^53 + 1 is the smallest positive integer a double cannot hold. Through the 64-bit to real
  // converter it rounds to 9007199254740992, while the 64-bit sink keeps 9007199254740993.
  constexpr Int64 Big53 = (Int64(1) << 53) + 1;
  // 2^40 + 1 needs 41 bits, more than a single's 24, so the float sink gets 1099511627776.
  constexpr Int64 Big40 = (Int64(1) << 40) + 1;
  // 16777217 is 2^24 + 1, the first integer a single cannot hold, so the float sink shows
  // 16777216. A plain integer into the integer and ranged sink reports the range [0,0] without "
  // filled".
  return {
      {"a real sink on a real source, by Real", Src((TXNRealSourcePin*)nullptr), Sink(&TStdTest::RealSink),
       XNRealStreamID, nullptr, [](TXNSourcePin* P) { As<TXNRealSourcePin>(P)->SubmitReal(2.5); }, "2.5"},
      {"a float sink on a real source gets the nearest single", Src((TXNRealSourcePin*)nullptr),
       Sink(&TStdTest::FloatSink), XNFloatStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNRealSourcePin>(P)->SubmitReal(0.1); }, Fmt(0.1f)},
      {"a real sink on a float source links by Float, widened", Src((TXNFloatSourcePin*)nullptr),
       Sink(&TStdTest::RealSink), XNFloatStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNFloatSourcePin>(P)->SubmitFloat(0.1f); }, Fmt(0.1f)},
      {"integer 42 to a real sink through the integer to real converter", Src((TXNIntegerSourcePin*)nullptr),
       Sink(&TStdTest::RealSink), XNIntegerStreamID, &TXNIntToRealFormatConverter::StaticClass(),
       [](TXNSourcePin* P) { As<TXNIntegerSourcePin>(P)->SubmitInteger(42); }, "42"},
      {"an integer to a float sink: the nearest single", Src((TXNIntegerSourcePin*)nullptr),
       Sink(&TStdTest::FloatSink), XNIntegerStreamID, &TXNIntToFloatFormatConverter::StaticClass(),
       [](TXNSourcePin* P) { As<TXNIntegerSourcePin>(P)->SubmitInteger(16777217); }, "16777216"},
      {"a 64-bit integer to a real sink: the nearest double", Src((TXNInt64SourcePin*)nullptr),
       Sink(&TStdTest::RealSink), XNInt64StreamID, &TXNInt64ToRealFormatConverter::StaticClass(),
       [=](TXNSourcePin* P) { As<TXNInt64SourcePin>(P)->SubmitInt64(Big53); }, "9007199254740992"},
      {"a 64-bit integer to a float sink: the nearest single", Src((TXNInt64SourcePin*)nullptr),
       Sink(&TStdTest::FloatSink), XNInt64StreamID, &TXNInt64ToFloatFormatConverter::StaticClass(),
       [=](TXNSourcePin* P) { As<TXNInt64SourcePin>(P)->SubmitInt64(Big40); }, "1099511627776"},
      {"a float to a real-only sink through the float to real converter", Src((TXNFloatSourcePin*)nullptr),
       Recording((TRealOnlySink*)nullptr), XNFloatStreamID, &TXNFloatToRealFormatConverter::StaticClass(),
       [](TXNSourcePin* P) { As<TXNFloatSourcePin>(P)->SubmitFloat(0.1f); }, Fmt(0.1f)},
      {"an integer to an integer sink", Src((TXNIntegerSourcePin*)nullptr), Sink(&TStdTest::IntegerSink),
       XNIntegerStreamID, nullptr, [](TXNSourcePin* P) { As<TXNIntegerSourcePin>(P)->SubmitInteger(-7); }, "-7"},
      {"a 64-bit integer to a 64-bit integer sink", Src((TXNInt64SourcePin*)nullptr), Sink(&TStdTest::Int64Sink),
       XNInt64StreamID, nullptr, [=](TXNSourcePin* P) { As<TXNInt64SourcePin>(P)->SubmitInt64(Big53); },
       "9007199254740993"},
      {"a date-time to a date-time sink", Src((TXNDateTimeSourcePin*)nullptr), Sink(&TStdTest::DateTimeSink),
       XNDateTimeStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNDateTimeSourcePin>(P)->SubmitDateTime(45000.25); }, "45000.25"},
      {"a ranged integer to an integer and ranged sink: value and range",
       Src((TXNIntRangedSourcePin*)nullptr), Sink(&TStdTest::IntAndRangedSink), XNIntRangedStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNIntRangedSourcePin>(P)->SubmitValueRange(5, 0, 10); }, "5 [0,10] filled"},
      {"a plain integer to an integer and ranged sink: a value alone", Src((TXNIntegerSourcePin*)nullptr),
       Sink(&TStdTest::IntAndRangedSink), XNIntegerStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNIntegerSourcePin>(P)->SubmitInteger(5); }, "5 [0,0]"},
      {"a ranged 64-bit integer to its sink", Src((TXNInt64RangedSourcePin*)nullptr),
       Sink(&TStdTest::Int64AndRangedSink), XNInt64RangedStreamID, nullptr,
       [=](TXNSourcePin* P) { As<TXNInt64RangedSourcePin>(P)->SubmitValueRange(Big40, -1, Big53); },
       "1099511627777 [-1,9007199254740993] filled"},
      {"a ranged integer to a ranged real sink through its converter", Src((TXNIntRangedSourcePin*)nullptr),
       Recording((TRangedRealSink*)nullptr), XNIntRangedStreamID,
       &TXNIntToRealRangedFormatConverter::StaticClass(),
       [](TXNSourcePin* P) { As<TXNIntRangedSourcePin>(P)->SubmitValueRange(5, 0, 10); }, "5 [0,10]"},
      {"a ranged 64-bit integer to a ranged real sink through its converter",
       Src((TXNInt64RangedSourcePin*)nullptr), Recording((TRangedRealSink*)nullptr), XNInt64RangedStreamID,
       &TXNInt64ToRealRangedFormatConverter::StaticClass(),
       [](TXNSourcePin* P) { As<TXNInt64RangedSourcePin>(P)->SubmitValueRange(-5, -10, 10); }, "-5 [-10,10]"},
      {"a ranged real to a real sink: the values", Src((TXNRealRangedSourcePin*)nullptr),
       Sink(&TStdTest::RealSink), XNRealStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNRealRangedSourcePin>(P)->SubmitValueRange(0.5, 0, 1); }, "0.5"},
      {"a ranged real to a ranged real sink: values with ranges", Src((TXNRealRangedSourcePin*)nullptr),
       Recording((TRangedRealSink*)nullptr), XNRealRangedStreamID, nullptr,
       [](TXNSourcePin* P) { As<TXNRealRangedSourcePin>(P)->SubmitValueRange(0.5, 0, 1); }, "0.5 [0,1]"},
  };
}

// Each value once sent over a link, and once held by the source before the
// link is made: a new link answers with the source's current value.
TEST_F(TStdTest, ValuesArriveDirectlyOrThroughTheStandardConverters)
{
  // With Before true the value is set first, so it can arrive only as the source's answer to the
  // new link.
  for (const Boolean Before : {false, true}) {
    for (const TFlowCase& C : FlowCases()) {
      SCOPED_TRACE(std::string(C.Name) + (Before ? ", held before the link" : ", sent over the link"));
      TXNSourcePin* Source = C.Source(*this);
      TXNSinkPin* Sink = C.Sink(*this);
      ClearLog(Sink);
      if (Before)
        C.Send(Source);
      ASSERT_TRUE(Source->Connect(Sink));
      // GetConnectionID gives the type negotiated for the link, the source's side when a converter
      // sits between them.
      EXPECT_EQ(Source->GetConnectionID(Sink), C.LinkType);
      // Null for a direct link. Otherwise the converter must be of the expected class and counted
      // once by the source.
      const TRef<IXNFormatConverter> Conv = Sink->GetFormatConverter();
      if (C.Converter) {
        ASSERT_TRUE(Conv);
        EXPECT_EQ(&Conv->Instance()->ClassType(), C.Converter);
        EXPECT_EQ(Source->GetConverterCount(), 1);
      } else {
        EXPECT_FALSE(Conv);
        EXPECT_EQ(Source->GetConverterCount(), 0);
      }
      if (!Before) {
        ClearLog(Sink);
        C.Send(Source);
        EXPECT_EQ(LogOf(Sink), std::vector<std::string>{C.Expected});
      } else {
        // Through a converter the converter's output answers first with its
        // own last value; the source's value follows.
        const std::vector<std::string> Log = LogOf(Sink);
        ASSERT_FALSE(Log.empty());
        EXPECT_EQ(Log.back(), C.Expected);
        // Two entries through a converter: the converter output's own last value, then the
        // source's.
        EXPECT_EQ(Log.size(), C.Converter ? 2u : 1u);
      }
      // Unlinking from the sink side also releases any converter, so each case starts without one.
      Sink->Disconnect();
    }
  }
}

// No converter is registered for these pairs, so neither side's Connect links them and no
// converter is left behind. The last case offers only the clock type to a sink that answers only
// the real type.
TEST_F(TStdTest, TypesWithoutAConversionDoNotLink)
{
  struct TCase
  {
    const char* Name;
    TXNSourcePin* Source;
    TXNSinkPin* Sink;
  };
  const TCase Cases[] = {
      {"integer to 64-bit integer", Make<TXNIntegerSourcePin>(), Int64Sink()},
      {"date-time to real", Make<TXNDateTimeSourcePin>(), RealSink()},
      {"real to integer", Make<TXNRealSourcePin>(), IntegerSink()},
      {"a real-only sink on a plain data source", Make<TXNClockSourcePin>(), Make<TRealOnlySink>()},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FALSE(C.Source->CanConnectTo(C.Sink));
    EXPECT_FALSE(C.Sink->Connect(C.Source));
    EXPECT_EQ(C.Source->GetSinkCount(), 0);
    EXPECT_EQ(C.Source->GetConverterCount(), 0);
  }
}

// ---------------------------------------------------------------------------
// Submitting and setting values
// ---------------------------------------------------------------------------

// What each sequence sends to a linked sink, on a real source and on a
// ranged one (whose SetValue sends a value with its range).
TEST_F(TStdTest, SubmitRealSendsEveryTimeAndSetValueOnlyChanges)
{
  const Real NaN = std::numeric_limits<Real>::quiet_NaN();
  struct TCase
  {
    const char* Name;
    std::function<void(TXNRealSourcePin&)> Act;
    std::vector<std::string> Sent;
    Boolean ValueIsNaN;
  };
  // SubmitReal always sends. SetValue sends only when the new value differs from the one held:
  // -0.0 equals the held 0.0, and SetValue(NaN) neither sends nor stores, as ValueIsNaN shows. A
  // number after a held NaN does go out.
  const TCase Cases[] = {
      {"SubmitReal(2.0) twice sends two", [](TXNRealSourcePin& P) { P.SubmitReal(2.0), P.SubmitReal(2.0); },
       {"2", "2"}, false},
      {"SetValue(2.0) twice sends one", [](TXNRealSourcePin& P) { P.SetValue(2.0), P.SetValue(2.0); }, {"2"}, false},
      {"SetValue of the value held sends nothing", [](TXNRealSourcePin& P) { P.SetValue(0.0); }, {}, false},
      {"minus zero equals zero", [](TXNRealSourcePin& P) { P.SetValue(-0.0); }, {}, false},
      {"SetValue(NaN) never sends", [=](TXNRealSourcePin& P) { P.SetValue(NaN), P.SetValue(NaN); }, {}, false},
      {"SubmitReal(NaN) sends", [=](TXNRealSourcePin& P) { P.SubmitReal(NaN); }, {"nan"}, true},
      {"SetValue(NaN) on a NaN held sends nothing", [=](TXNRealSourcePin& P) { P.SubmitReal(NaN), P.SetValue(NaN); },
       {"nan"}, true},
      // A source that once sent a NaN is not stuck: the next number goes out.
      {"a number after a NaN sends", [=](TXNRealSourcePin& P) { P.SubmitReal(NaN), P.SetValue(5.0); },
       {"nan", "5"}, false},
  };
  for (const Boolean Ranged : {false, true}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Ranged ? " (ranged)" : ""));
      // Both source kinds run the same cases; the ranged one is used through its real-source
      // interface.
      TXNRealSourcePin* P = Ranged ? Make<TXNRealRangedSourcePin>() : Make<TXNRealSourcePin>();
      auto* S = Make<TRealOnlySink>();
      ASSERT_TRUE(P->Connect(S));
      // A new link first delivers the held value 0, which is cleared before acting.
      ASSERT_EQ(S->Log, std::vector<std::string>{"0"}) << "the new link's value";
      S->Log.clear();
      C.Act(*P);
      // The values sent (a ranged source's SetValue sends its range along).
      ASSERT_EQ(S->Log.size(), C.Sent.size());
      for (std::size_t I = 0; I < C.Sent.size(); ++I)
        EXPECT_EQ(S->Log[I].substr(0, S->Log[I].find(' ')), C.Sent[I]);
      EXPECT_EQ(std::isnan(P->GetValue()), C.ValueIsNaN);
    }
  }
}

TEST_F(TStdTest, ARangedSourceSendsRangesAndValuesWithRanges)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TXNRealRangedSourcePin&)> Act;
    std::vector<std::string> Sent;
  };
  // Range changes go out alone, once per actual change. SetValue sends the value with the range
  // held, and SubmitReal sends a value with no range.
  const TCase Cases[] = {
      {"SetMin twice sends one range", [](TXNRealRangedSourcePin& P) { P.SetMin(-1), P.SetMin(-1); }, {"[-1,0]"}},
      {"SetMax after SetMin", [](TXNRealRangedSourcePin& P) { P.SetMin(-1), P.SetMax(1); }, {"[-1,0]", "[-1,1]"}},
      {"SetValue sends the range held", [](TXNRealRangedSourcePin& P) { P.SetMax(4), P.SetValue(2); },
       {"[0,4]", "2 [0,4]"}},
      {"SubmitReal sends a value alone", [](TXNRealRangedSourcePin& P) { P.SubmitRange(0, 4), P.SubmitReal(3); },
       {"[0,4]", "3"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* P = Make<TXNRealRangedSourcePin>();
    auto* S = Make<TRangedRealSink>();
    ASSERT_TRUE(P->Connect(S));
    S->Log.clear();
    C.Act(*P);
    EXPECT_EQ(S->Log, C.Sent);
  }
}

TEST_F(TStdTest, AnIntegerAndRangedSinkReportsValuesAndRangesApart)
{
  auto* P = Make<TXNIntRangedSourcePin>();
  TXNSinkPin* S = IntAndRangedSink();
  ASSERT_TRUE(P->Connect(S));
  Recorder.Log.clear();
  // With the held min of 0, SetMax(10) sends the range [0,10] on its own.
  P->SetMax(10);        // a range alone
  P->SetValue(4);       // a value with the range held
  P->SubmitRange(1, 9); // a range alone
  auto* Sink = static_cast<TXNIntAndRangedSinkPin*>(S);
  // The value event carries the range and the filled flag, and the range event the bounds alone.
  // The sink keeps value 4 with the newer bounds 1 and 9.
  EXPECT_EQ(Recorder.Log, (std::vector<std::string>{"[0,10]", "4 [0,10] filled", "[1,9]"}));
  EXPECT_EQ(Sink->GetValue(), 4);
  EXPECT_EQ(Sink->GetMin(), 1);
  EXPECT_EQ(Sink->GetMax(), 9);
}

// Through the ranged converter a value alone goes on as a real value (every
// 32-bit integer exactly), and ranges alone go on as ranges.
TEST_F(TStdTest, TheRangedConverterPassesValuesAloneExactlyAndRangesAlone)
{
  auto* P = Make<TXNIntRangedSourcePin>();
  auto* S = Make<TRangedRealSink>();
  ASSERT_TRUE(P->Connect(S));
  ASSERT_TRUE(S->GetFormatConverter());
  S->Log.clear();
  // 16777217 needs 25 bits, which a double holds exactly, so it passes through unrounded.
  P->SubmitInteger(16777217);
  P->SubmitRange(1, 2);
  P->SetValue(3);
  EXPECT_EQ(S->Log, (std::vector<std::string>{"16777217", "[1,2]", "3 [1,2]"}));
}

// An event given to the source is called for each send, with the link type and state. It is called
// first with nsNewLink on linking and then on SubmitReal. Its answer takes the place of the
// delivery, so the sink's value stays 0.
TEST_F(TStdTest, ASourcesNotificationEventAnswersInPlaceOfThePin)
{
  struct THandler : TObject
  {
    TXNNotifyResult Answer(IXNDataStream*, PDataTypeID ADataTypeID, IXNNotifyOperation*, TXNNotifyState AState)
    {
      Types.push_back(*ADataTypeID);
      States.push_back(AState);
      return {nrDataChanged};
    }
    std::vector<TGUID> Types;
    std::vector<TXNNotifyState> States;
  } Handler;
  auto* P = Make<TXNRealSourcePin>(nullptr, MakeEvent<&THandler::Answer>(&Handler));
  auto* S = static_cast<TXNRealSinkPin*>(RealSink());
  ASSERT_TRUE(P->Connect(S));
  P->SubmitReal(7.0);
  EXPECT_EQ(Handler.Types, (std::vector<TGUID>{XNRealStreamID, XNRealStreamID}));
  EXPECT_EQ(Handler.States, (std::vector<TXNNotifyState>{{nsNewLink, nsLastIteration}, {nsLastIteration}}));
  EXPECT_EQ(S->GetValue(), 0.0) << "the event answered instead of the sink";
  // The nrDataChanged answer raises the modification level the source keeps for this sink.
  EXPECT_GT(P->ModificationLevelOf(S), 0) << "its result steers the order";
}

// ---------------------------------------------------------------------------
// The clock and the data stream
// ---------------------------------------------------------------------------

TEST_F(TStdTest, AClockTickAndWhatASinkSendsBackOverTheClockLink)
{
  struct THandler : TObject
  {
    TXNNotifyResult Back(TXNBasicPin* ASender, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState)
    {
      Senders.push_back(ASender);
      Stops += XNOperationAs<TXNStopOperation>(AOperation) != nullptr;
      States.push_back(AState);
      return {nrDataChanged};
    }
    std::vector<TXNBasicPin*> Senders;
    Integer Stops = 0;
    std::vector<TXNNotifyState> States;
  } Handler;
  // The event given to the clock source receives whatever its sinks send back over the clock link.
  auto* P = Make<TXNClockSourcePin>(nullptr, MakeEvent<&THandler::Back>(&Handler));
  auto* S = Make<TClockSink>();
  ASSERT_TRUE(P->Connect(S));
  EXPECT_EQ(P->GetConnectionID(S), XNClockStreamID);
  EXPECT_EQ(S->GetDownStreamLinkName(), "Clock");
  S->Log.clear();
  // Clock() sends a clock operation, which the sink logs as "clock".
  P->Clock();
  EXPECT_EQ(S->Log, std::vector<std::string>{"clock"});
  EXPECT_EQ(S->UpStreamID(), XNClockStreamID);
  // The sink's own Notify goes upstream through SubmitBack to the source's event. Its
  // nrDataChanged answer returns to the caller, with P as sender and a single nsLastIteration
  // state.
  EXPECT_EQ(S->Notify(XNNewOperation<TXNStopOperation>()), TXNNotifyResult{nrDataChanged});
  EXPECT_EQ(Handler.Senders, std::vector<TXNBasicPin*>{P});
  EXPECT_EQ(Handler.Stops, 1);
  EXPECT_EQ(Handler.States, std::vector<TXNNotifyState>{{nsLastIteration}});
}

TEST_F(TStdTest, ADataTypeWithoutSubmitFunctionIsServedByTheRegistrysSendFunction)
{
  // A plain source pin given only the data type has no typed submit function. Notify then uses the
  // registry's send function, which passes the operation on as it is, so the data sink logs 1.5.
  auto* P = Make<TXNSourcePin>();
  P->AddType(IXNDataStream::IID);
  auto* S = Make<TDataSink>();
  ASSERT_TRUE(P->Connect(S));
  S->Log.clear();
  P->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.5));
  EXPECT_EQ(S->Log, std::vector<std::string>{"1.5"});
  EXPECT_FALSE(P->Connect(RealSink())) << "a real sink does not take the data type";
  const TGUID Data = IXNDataStream::IID;
  // Called directly toward a real sink, which takes no data type, DataStreamSend gives an empty
  // result.
  EXPECT_TRUE(DataStreamSend(P, static_cast<TXNBasicPin*>(RealSink()), &Data,
                             XNNewOperation<TXNSuppliedRealOperation>(1.0).Get(), {})
                  .Empty());
}

// A value-with-range operation counts as its plain value class, while range-only and string
// operations do not. Every supplied operation counts as TXNSuppliedOperation, and a start
// operation does not.
TEST(XNStdOperations, ClassTestsOfTheAddedValueOperations)
{
  struct TCase
  {
    TRef<IXNNotifyOperation> Op;
    bool Integer, Int64, Real, Supplied;
  };
  const TCase Cases[] = {
      {XNNewOperation<TXNSuppliedIntegerOperation>(1), true, false, false, true},
      {XNNewOperation<TXNSuppliedIntValueRangeOperation>(1, 0, 2), true, false, false, true},
      {XNNewOperation<TXNSuppliedIntRangeOperation>(0, 2), false, false, false, true},
      {XNNewOperation<TXNSuppliedInt64Operation>(1), false, true, false, true},
      {XNNewOperation<TXNSuppliedInt64ValueRangeOperation>(1, 0, 2), false, true, false, true},
      {XNNewOperation<TXNSuppliedInt64RangeOperation>(0, 2), false, false, false, true},
      {XNNewOperation<TXNSuppliedDateTimeOperation>(TDateTime(1.5)), false, false, false, true},
      {XNNewOperation<TXNSuppliedStringOperation>(std::string(100, 'x')), false, false, false, true},
      {XNNewOperation<TXNStartOperation>(), false, false, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(typeid(*C.Op->Instance()).name());
    EXPECT_EQ(XNOperationAs<TXNSuppliedIntegerOperation>(C.Op.Get()) != nullptr, C.Integer);
    EXPECT_EQ(XNOperationAs<TXNSuppliedInt64Operation>(C.Op.Get()) != nullptr, C.Int64);
    EXPECT_EQ(XNOperationAs<TXNSuppliedRealOperation>(C.Op.Get()) != nullptr, C.Real);
    EXPECT_EQ(XNOperationAs<TXNSuppliedOperation>(C.Op.Get()) != nullptr, C.Supplied);
  }
  // Cases[7] is the string case and Cases[4] the 64-bit value range; their fields read back as
  // constructed.
  EXPECT_EQ(XNOperationAs<TXNSuppliedStringOperation>(Cases[7].Op.Get())->Value, std::string(100, 'x'));
  EXPECT_EQ(XNOperationAs<TXNSuppliedInt64ValueRangeOperation>(Cases[4].Op.Get())->Max, 2);
}

// ---------------------------------------------------------------------------
// Converters: choice, replacement, lifetime, sends back upstream
// ---------------------------------------------------------------------------

// Negotiation walks the registry from its last entry, so a later pair wins
// whatever order the source registered its types in.
TEST_F(TStdTest, TheConverterRegisteredLastWinsAmongThoseThatFit)
{
  // Source types are added in both orders, and only registry order decides. Int64 to real is
  // registered after integer to real, and float to real after both, so those win.
  struct TCase
  {
    const char* Name;
    std::vector<TGUID> SourceTypes;
    Boolean RealOnly;
    const TClassInfo& Expected;
    TGUID LinkType;
  };
  const TCase Cases[] = {
      {"Integer, Int64 to a real-only sink", {XNIntegerStreamID, XNInt64StreamID}, true,
       TXNInt64ToRealFormatConverter::StaticClass(), XNInt64StreamID},
      {"Int64, Integer to a real-only sink", {XNInt64StreamID, XNIntegerStreamID}, true,
       TXNInt64ToRealFormatConverter::StaticClass(), XNInt64StreamID},
      {"Integer, Float to a real-only sink", {XNIntegerStreamID, XNFloatStreamID}, true,
       TXNFloatToRealFormatConverter::StaticClass(), XNFloatStreamID},
      {"Integer, Int64 to a real sink (which takes floats too)", {XNIntegerStreamID, XNInt64StreamID}, false,
       TXNInt64ToRealFormatConverter::StaticClass(), XNInt64StreamID},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* P = Make<TXNSourcePin>();
    for (const TGUID& T : C.SourceTypes)
      P->AddType(T);
    TXNSinkPin* S = C.RealOnly ? static_cast<TXNSinkPin*>(Make<TRealOnlySink>()) : RealSink();
    ASSERT_TRUE(P->Connect(S));
    const TRef<IXNFormatConverter> Conv = S->GetFormatConverter();
    ASSERT_TRUE(Conv);
    EXPECT_EQ(&Conv->Instance()->ClassType(), &C.Expected);
    EXPECT_EQ(P->GetConnectionID(S), C.LinkType);
  }
}

TEST_F(TStdTest, RegisteringAPairAgainReplacesItsClass)
{
  const Integer Count = XNConverterCount();
  // Registering an existing pair again replaces its class in place, leaving the table size
  // unchanged.
  RegisterFormatConverter(XNFloatStreamID, XNRealStreamID, &TDoublingFloatToReal::StaticClass());
  EXPECT_EQ(XNConverterCount(), Count);
  EXPECT_EQ(FindFormatConverter(XNFloatStreamID, XNRealStreamID), &TDoublingFloatToReal::StaticClass());
  auto* P = Make<TXNFloatSourcePin>();
  auto* S = Make<TRealOnlySink>();
  ASSERT_TRUE(P->Connect(S));
  S->Log.clear();
  P->SubmitFloat(1.5f);
  EXPECT_EQ(S->Log, std::vector<std::string>{"3"}) << "the second class converts";
  // The standard class is put back, so the global table ends as it began.
  RegisterFormatConverter(XNFloatStreamID, XNRealStreamID, &TXNFloatToRealFormatConverter::StaticClass());
  EXPECT_EQ(FindFormatConverter(XNFloatStreamID, XNRealStreamID), &TXNFloatToRealFormatConverter::StaticClass());
  EXPECT_EQ(XNConverterCount(), Count);
}

// A converter is made by the first link that needs it, reused by the next,
// kept when the source unlinks a sink and released when the sink side
// unlinks its last link. Its pins are live pins while it exists.
TEST_F(TStdTest, AConverterIsReusedKeptAfterASourceSideUnlinkAndReleasedFromTheSinkSide)
{
  auto* P = Make<TXNIntegerSourcePin>();
  auto* S1 = static_cast<TXNRealSinkPin*>(RealSink());
  auto* S2 = static_cast<TXNRealSinkPin*>(RealSink());
  // Pins alive before any converter exists; each converter adds its input and output pin.
  const Integer Live = XNLivePinCount();
  struct TStep
  {
    const char* Name;
    std::function<void()> Act;
    Integer Converters;
    Integer OutputSinks;
  };
  // Steps run in order on the same pins. After each, the converter count and the converter
  // output's sink count are checked.
  const TStep Steps[] = {
      {"S1 links: a converter is made", [&] { ASSERT_TRUE(P->Connect(S1)); }, 1, 1},
      {"S2 links: the converter is reused", [&] { ASSERT_TRUE(S2->Connect(P)); }, 1, 2},
      {"a value reaches both once", [&] { P->SubmitInteger(42); }, 1, 2},
      {"S2 unlinked from the source side: kept", [&] { P->DisconnectFrom(S2); }, 1, 1},
      {"S1 unlinked from the source side: kept", [&] { P->Disconnect(); }, 1, 0},
      {"S2 links again: reused", [&] { ASSERT_TRUE(P->Connect(S2)); }, 1, 1},
      {"S1 links again", [&] { ASSERT_TRUE(P->Connect(S1)); }, 1, 2},
      {"S2 unlinks itself: S1 is still fed", [&] { S2->Disconnect(); }, 1, 1},
      {"S1 unlinks itself: released", [&] { S1->Disconnect(); }, 0, 0},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    Step.Act();
    EXPECT_EQ(P->GetConverterCount(), Step.Converters);
    EXPECT_EQ(XNLivePinCount(), Live + 2 * Step.Converters) << "the converter's two pins";
    if (Step.Converters > 0) {
      EXPECT_EQ(P->Converters()[0]->Instance()->OutputPin()->GetSinkCount(), Step.OutputSinks);
    }
  }
  // Both sinks keep the 42 they got when both were fed; the later unlinks do not reset values.
  EXPECT_EQ(S1->GetValue(), 42.0);
  EXPECT_EQ(S2->GetValue(), 42.0);
}

TEST_F(TStdTest, AConvertersOutputNeverFeedsItsOwnInput)
{
  auto* P = Make<TXNIntegerSourcePin>();
  ASSERT_TRUE(P->Connect(RealSink()));
  const TRef<IXNFormatConverter> C = P->Converters()[0];
  TXNSinkPin* In = C->Instance()->InputPin();
  TXNSourcePin* Out = C->Instance()->OutputPin();
  // The converter's output depends on its input, so linking them either way would make a loop and
  // is refused. The output keeps its one sink.
  EXPECT_TRUE(Out->DependsOn(In));
  EXPECT_FALSE(Out->CanConnectTo(In));
  EXPECT_FALSE(Out->Connect(In));
  EXPECT_FALSE(In->Connect(Out));
  EXPECT_EQ(Out->GetSinkCount(), 1);
  EXPECT_EQ(In->GetSourcePin(), P) << "the input knows the source that feeds it";
}

TEST_F(TStdTest, PassUpstreamReachesTheSourceThatFeedsTheConverter)
{
  // The registration adds integer to the test type, so linking the answering source to the test
  // sink goes through TUpstreamConverter.
  RegisterFormatConverter(XNIntegerStreamID, KUpstreamTestType, &TUpstreamConverter::StaticClass());
  auto* P = Make<TAnsweringIntegerSource>();
  auto* S = Make<TUpstreamTestSink>();
  ASSERT_TRUE(P->Connect(S));
  TRef<IXNFormatConverter> C = S->GetFormatConverter();
  ASSERT_TRUE(C);
  ASSERT_EQ(&C->Instance()->ClassType(), &TUpstreamConverter::StaticClass());
  // The input's upstream type is the clock type that TClockBackIntegerSink added.
  EXPECT_EQ(C->Instance()->InputPin()->UpStreamID(), XNClockStreamID);

  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNStartOperation>();
  // PassUpstream sends back from the converter's input to the integer source, with a single
  // nsLastIteration state, and returns the source's answer.
  EXPECT_EQ(C->Instance()->PassUpstream(Op.Get()), TXNNotifyResult{nrDataChanged});
  ASSERT_EQ(P->Back.size(), 1u);
  EXPECT_EQ(P->Back[0].OperationID, Op->Instance()->OperationID());
  EXPECT_EQ(P->Back[0].State, TXNNotifyState{nsLastIteration});

  // The source goes while the converter is still held: the converter no
  // longer names it and sends nothing back.
  auto It = std::find_if(Pins.begin(), Pins.end(), [&](const auto& X) { return X.get() == P; });
  Pins.erase(It);
  EXPECT_EQ(C->Instance()->InputPin()->GetSourcePin(), nullptr);
  // With no source left, PassUpstream returns an empty result.
  EXPECT_TRUE(C->Instance()->PassUpstream(Op.Get()).Empty());
  // C is released here, before the fixture frees the remaining pins.
  C.Reset();
}

} // namespace
