/*
 * Tests the QD stream-type layer: the registry of stream type names, interfaces, converters and
 * buffer-type rows; the operations that carry buffers and sample rates; and how source and sink
 * pins pass buffers, starts, stops and values, either directly or through format converters.
 * TBufferPinTest makes pins that share one owner component and one lock. Each pin's operation
 * event goes to a TRecorder, which logs a short Describe text for every operation it receives and
 * for every connect and disconnect event, and the tests compare those logs. TRecorder's Result and
 * Raise fields choose what the receiver returns or whether it throws, so the submit paths can be
 * checked when delivery fails. The text-form tests at the end check integer, real and date-time
 * formatting without any pins.
 */
#include "buffers/QDStreamTypes.h"

#include "BufferFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

/// One operation that reached a buffer pin's operation event.
struct TReceived
{
  // The pin the operation was delivered to, so tests can tell which of several pins sharing this
  // recorder got it.
  TXNBasicPin* Pin;
  // Recorded as GUID_NULL when the event was given no type ID pointer (see Received).
  TGUID Type;
  // Held by reference so the operation outlives its delivery, and tests can compare its identity
  // with the operation they sent.
  TRef<IXNNotifyOperation> Operation;
  TXNNotifyState State;
};

/// Short text of an operation, for the logs the tests compare.
std::string Describe(IXNNotifyOperation* AOperation)
{
  // The sample-rate start is checked before the plain start, and the end stop before the stop, so
  // an operation that matches both logs its more specific text; the tests treat an end stop as a
  // stop.
  if (auto* R = XNOperationAs<TXNStartSampleRateOperation>(AOperation))
    return "rate " + QDXNRealText(R->SampleRate);
  if (XNOperationAs<TXNStartOperation>(AOperation))
    return "start";
  if (XNOperationAs<TXNEndStopOperation>(AOperation))
    return "end stop";
  if (XNOperationAs<TXNStopOperation>(AOperation))
    return "stop";
  if (XNOperationAs<TXNFileEndNoStopOperation>(AOperation))
    return "file end";
  if (XNOperationAs<TXNSuppliedBufferOperation>(AOperation))
    return "buffer";
  if (auto* S = XNOperationAs<TXNSuppliedStringOperation>(AOperation))
    return "text " + S->Value;
  if (XNOperationAs<TXNMasterPumpOperation>(AOperation))
    return "pump";
  return "other";
}

/// The owner of the pins' events: records operations and link events.
class TRecorder : public TObject
{
public:
  // Logs the operation before it may throw, then returns Result; all pins made through the
  // fixture's Event share this one method.
  TXNNotifyResult Received(TXNBasicPin* Sender, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                           TXNNotifyState State)
  {
    // Items gets an entry only for operations; Log also gets link events, so Items[i] lines up
    // with Log[i] only while no connect or disconnect came earlier.
    Items.push_back({Sender, DataTypeID ? *DataTypeID : GUID_NULL, TRef<IXNNotifyOperation>(Operation), State});
    Log.push_back(Describe(Operation));
    // Throwing after recording lets a test check that a sender contains the exception, while the
    // log still shows that the delivery happened.
    if (Raise)
      throw Exception("the receiver fails");
    // Tests set nrDataChanged so that a delivered result can be told apart from the
    // default-constructed one, which the submit paths give back when nothing was delivered or the
    // receiver failed.
    return Result;
  }
  // Link events only log, so tests can check their order relative to operations, such as "stop"
  // before "disconnect".
  void Connected(TObject*) { Log.push_back("connect"); }
  void Disconnected(TObject*) { Log.push_back("disconnect"); }

  /// The buffer of the last supplied buffer operation, as interface I.
  template <class I>
  TRef<I> LastBuffer() const
  {
    // Walks backward so the most recent supplied buffer wins, skipping any other operations in
    // between; it gives null when no supplied buffer operation was recorded.
    for (auto It = Items.rbegin(); It != Items.rend(); ++It)
      if (auto* S = XNOperationAs<TXNSuppliedBufferOperation>(It->Operation.Get()))
        return Query<I>(S->Buffer);
    return nullptr;
  }
  // Both lists are cleared together, so indices into Items and Log again start from the same
  // delivery.
  void Clear()
  {
    Items.clear();
    Log.clear();
  }

  std::vector<TReceived> Items;
  std::vector<std::string> Log;
  // Returned by every Received call; it stays default-constructed unless a test sets it.
  TXNNotifyResult Result;
  // When true, Received throws after logging.
  Boolean Raise = false;
};

/// Records the values that the standard sinks report.
class TValueRecorder : public TObject
{
public:
  // The Single is widened and printed with the real formatter, so its text carries the float's own
  // digits (see the expected log further down).
  void Float(TXNPin*, Single AValue) { Log.push_back("float " + QDXNRealText(AValue)); }
  void Real_(TXNPin*, Real AValue) { Log.push_back("real " + QDXNRealText(AValue)); }
  std::vector<std::string> Log;
};

/// Owns the pins a test makes, with one component and its lock as owner.
class TBufferPinTest : public ::testing::Test
{
public:
  // Every pin Make creates is owned by this component.
  TObjectPtr<TComponent> Owner{NewObject<TComponent>(nullptr)};
  // Passed to every pin Make creates, so all pins in a test share one lock.
  TRef<TXNLock> Lock = TXNLock::Create();
  TRecorder Recorder;
  TValueRecorder Values;
  // Owns each pin a test makes; the raw pointers that tests hold stay valid until the destructor
  // runs.
  std::vector<TObjectPtr<TXNBasicPin>> Pins;

  // The destructor body runs before any member is destroyed, so the pins go while Recorder, Values
  // and Lock, which their events and locks refer to, still exist.
  ~TBufferPinTest() override
  {
    // Popping from the back destroys pins newest first, an order that the vector's own destructor
    // does not promise.
    while (!Pins.empty())
      Pins.pop_back();
  }

  template <class T, class... TArgs>
  T* Make(TArgs&&... AArgs)
  {
    // The owner and lock always come first, followed by the pin's own arguments as the test passes
    // them.
    T* P = NewObject<T>(Owner.get(), TRef<IXNLock>(Lock.Get()), std::forward<TArgs>(AArgs)...);
    Pins.emplace_back(P);
    return P;
  }
  // Every pin made by Source, Sink or PlainSink reports to this same recorder, which is why tests
  // look at Items[i].Pin.
  TQDOperationEvent Event() { return MakeEvent<&TRecorder::Received>(&Recorder); }
  template <class T>
  T* Source()
  {
    // Sources take a null first argument ahead of the event; sinks take only the event.
    return Make<T>(nullptr, Event());
  }
  template <class T>
  T* Sink()
  {
    return Make<T>(Event());
  }
  /// A plain sink with its connect and disconnect events.
  TQDXNSinkPin* PlainSink()
  {
    // The plain sink also reports connects and disconnects, which the unlink tests use to check
    // order.
    return Make<TQDXNSinkPin>(Event(), MakeEvent<&TRecorder::Connected>(&Recorder),
                              MakeEvent<&TRecorder::Disconnected>(&Recorder));
  }
  /// A real source with its connect event.
  TQDXNSourcePin* SourceWithConnectEvent()
  {
    return Make<TQDXNSourcePin>(nullptr, Event(), -1, MakeEvent<&TRecorder::Connected>(&Recorder));
  }
};

using TStrings = std::vector<std::string>;

// An empty list gives a buffer with no elements, which the float-output test uses for the "no last
// element" case.
TRef<IQDRealBuffer> Reals(std::initializer_list<Real> AValues)
{
  return TQDRealBuffer::CreateData(AValues.begin(), static_cast<Cardinal>(AValues.size()));
}

std::vector<Real> ValuesOf(const TRef<IQDRealBuffer>& ABuffer)
{
  // Copies the values out, so a comparison never holds pointers into a block that a later write
  // may replace with a copy.
  return std::vector<Real>(ABuffer->Read(), ABuffer->Read() + ABuffer->GetSize());
}

/// The number the next operation would get: how a test sees that nothing
/// was made in between.
Cardinal NextOperationID()
{
  // Making the probe operation uses up an ID itself. If the probe gets ID n, this returns n+1, and
  // a second call with no operation made in between returns n+2, which is the "Next + 1" the
  // submit test expects.
  return XNNewOperation<TXNNotifyOperation>()->Instance()->OperationID() + 1;
}

// ---------------------------------------------------------------------------
// Registrations
// ---------------------------------------------------------------------------

TEST(QDStreamTypesRegistry, TheTenNamesInOrderAndTheSendFunctionOfTheBufferTypes)
{
  // Pairs a stream type's GUID text with the name it is registered under and whether its entry
  // carries QDXNBufferSend.
  struct TCase
  {
    const char* GUID;
    const char* Name;
    Boolean HasSend;
  };
  const TCase Cases[] = {
      {"{BD807B57-05AE-44E0-A99F-3D9BAD83395E}", "QD binary buffer", true},
      {"{58041272-EF20-4696-87E6-9EE46ABFBD89}", "QD real buffer", true},
      {"{473B965F-AB43-4493-B9E3-BEE9CF0803D4}", "QD integer buffer", true},
      {"{BD797143-D7C6-4033-B686-9ABA658346CF}", "QD complex buffer", true},
      {"{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}", "QD Universal buffer", false},
      {"{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}", "QD Generic buffer", true},
      {"{F4D70F89-B478-4D08-990F-AD03759D0E31}", "QD Paired Buffers", true},
      {"{939000AB-3C12-4A1D-89B5-33DA284E4929}", "QD String", true},
      {"{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}", "QD Real Matrix", true},
      {"{9E7972F6-919B-491D-A094-18722B974429}", "User control", false},
  };
  // The baseline is the standard date-time entry, so each QD entry must come after the standard
  // ones and after the entry before it in Cases.
  Integer Previous = FindStreamTypeEntry(XNDateTimeStreamID); // after the standard names
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TGUID ID = StringToGUID(C.GUID);
    const TXNStreamTypeEntry* E = XNFindStreamType(ID);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Name, C.Name);
    // Only the universal buffer and user control rows expect no send function; each of the others
    // must hold exactly QDXNBufferSend.
    EXPECT_EQ(E->SendFunction, C.HasSend ? &QDXNBufferSend : nullptr);
    const Integer Index = FindStreamTypeEntry(ID);
    EXPECT_GT(Index, Previous) << "registered in this order";
    Previous = Index;
  }
}

// The static_asserts are checked at compile time, so a wrong parent stops the build rather than
// failing at run time; the channel stream IID uses the same GUID text as the generic buffer stream
// type in the test above.
TEST(QDStreamTypesRegistry, TheStreamInterfacesHaveTheirGUIDsAndParents)
{
  EXPECT_EQ(IXNQDGenericStream::IID, StringToGUID("{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}"));
  EXPECT_EQ(IXNQDChannelStream::IID, StringToGUID("{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}"));
  static_assert(std::is_same_v<IXNQDGenericStream::TParent, IXNDataStream>);
  static_assert(std::is_same_v<IXNQDChannelStream::TParent, IXNQDGenericStream>);
  static_assert(std::is_same_v<IXNQDBinaryStream::TParent, IXNQDChannelStream>);
  static_assert(std::is_same_v<IXNQDRealStream::TParent, IXNQDChannelStream>);
  static_assert(std::is_same_v<IXNQDRealMatrixStream::TParent, IXNQDChannelStream>);
  static_assert(std::is_same_v<IXNQDIntegerStream::TParent, IXNQDChannelStream>);
  static_assert(std::is_same_v<IXNQDComplexStream::TParent, IXNQDChannelStream>);
  static_assert(std::is_same_v<IXNQDStringStream::TParent, IXNQDChannelStream>);
}

// Checks that each QD converter is found for its in/out pair and that all eight were registered in
// this order after the standard converters.
TEST(QDStreamTypesRegistry, TheEightConvertersAreRegisteredInOrderAfterTheStandardOnes)
{
  struct TCase
  {
    TGUID In, Out;
    const TClassInfo& Class;
  };
  const TCase Cases[] = {
      {XNQDIntegerStreamID, XNQDBinaryStreamID, TQDXNIntToBinaryFormatConverter::StaticClass()},
      {XNQDRealStreamID, XNQDBinaryStreamID, TQDXNRealToBinaryFormatConverter::StaticClass()},
      {XNQDComplexStreamID, XNQDBinaryStreamID, TQDXNComplexToBinaryFormatConverter::StaticClass()},
      {XNQDIntegerStreamID, XNQDRealStreamID, TQDXNIntToRealFormatConverter::StaticClass()},
      {XNDateTimeStreamID, XNQDStringStreamID, TQDXNTimeToStringFormatConverter::StaticClass()},
      {XNIntegerStreamID, XNQDStringStreamID, TQDXNIntegerToStringFormatConverter::StaticClass()},
      {XNRealStreamID, XNQDStringStreamID, TQDXNRealToStringFormatConverter::StaticClass()},
      {XNQDRealStreamID, XNQDRealMatrixStreamID, TQDXNRealToRealMatrixFormatConverter::StaticClass()},
  };
  // Each scan overwrites the index on every hit, so the last registration of the class counts; -1
  // remains if it is absent, which the ASSERT rejects.
  Integer Previous = -1;
  for (Integer I = 0; I < XNConverterCount(); ++I)
    if (XNConverterAt(I).ConverterClass == &TXNInt64ToRealRangedFormatConverter::StaticClass())
      Previous = I;
  ASSERT_GE(Previous, 0);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Class.Name);
    // The lookup for the pair must give exactly this class, not just some converter for it.
    EXPECT_EQ(FindFormatConverter(C.In, C.Out), &C.Class);
    Integer Index = -1;
    for (Integer I = 0; I < XNConverterCount(); ++I)
      if (XNConverterAt(I).ConverterClass == &C.Class)
        Index = I;
    EXPECT_GT(Index, Previous);
    Previous = Index;
  }
}

TEST(QDStreamTypesRegistry, TheBufferStreamTypeTableHasItsFiveRowsAndAReplaceKeepsTheSize)
{
  struct TCase
  {
    TGUID ID;
    Integer SampleSize;
    Cardinal BytesOf3;
    TGUID Interface;
  };
  // BytesOf3 is three elements times SampleSize: 3×1=3 for generic and binary, 3×8=24 for real,
  // 3×4=12 for integer and 3×16=48 for complex.
  const TCase Cases[] = {
      {XNQDGenericStreamID, 1, 3, IQDBlockBuffer::IID},  {XNQDBinaryStreamID, 1, 3, IQDBlockBuffer::IID},
      {XNQDRealStreamID, 8, 24, IQDRealBuffer::IID},     {XNQDIntegerStreamID, 4, 12, IQDIntegerBuffer::IID},
      {XNQDComplexStreamID, 16, 48, IQDComplexBuffer::IID},
  };
  const std::vector<TQDXNStreamTypeEntry> Rows = QDXNStreamTypes();
  // The first five rows must be these, in this order; rows after them are allowed.
  ASSERT_GE(Rows.size(), std::size(Cases));
  for (std::size_t I = 0; I < std::size(Cases); ++I) {
    const TCase& C = Cases[I];
    SCOPED_TRACE(GetStreamTypeName(C.ID));
    EXPECT_EQ(Rows[I].ID, C.ID);
    EXPECT_EQ(Rows[I].SampleSize, C.SampleSize);
    ASSERT_NE(Rows[I].CreateFunction, nullptr);
    ASSERT_NE(Rows[I].UpdateFunction, nullptr);
    // Each row's create function is called with 3 elements and must give a buffer of the listed
    // interface and byte size.
    const TRef<IQDData> B = Rows[I].CreateFunction(3);
    void* P = nullptr;
    // A successful QueryInterface adds a reference, so the following lines release it when P was
    // set, to keep the count balanced.
    EXPECT_EQ(B->QueryInterface(C.Interface, &P), S_OK);
    if (P)
      B->Release();
    EXPECT_EQ(Query<IQDDataBuffer>(B)->GetByteSize(), C.BytesOf3);
  }

  // A row registered again keeps its size and takes the new functions.
  const std::optional<TQDXNStreamTypeEntry> Before = QDXNFindStreamType(XNQDRealStreamID);
  // Before is kept so the real row can be put back after the replacement.
  ASSERT_TRUE(Before);
  auto Other = [](Cardinal ASize) -> TRef<IQDData> { return TQDIntegerBuffer::CreateSize(ASize); };
  // Registers the real type again with size 99 and a function that makes integer buffers, to see
  // which parts the registry keeps.
  QDXNRegisterStreamType(XNQDRealStreamID, 99, Other, Before->UpdateFunction);
  const std::optional<TQDXNStreamTypeEntry> After = QDXNFindStreamType(XNQDRealStreamID);
  // Restores the row straight away, before any ASSERT below could end the test, so tests run later
  // in the process see the original row.
  QDXNRegisterStreamType(XNQDRealStreamID, 8, Before->CreateFunction, Before->UpdateFunction);
  ASSERT_TRUE(After);
  // The size stays 8 even though 99 was passed; only the functions are replaced.
  EXPECT_EQ(After->SampleSize, 8);
  // The unary plus turns the capture-free lambda into a plain function pointer, so it can be
  // compared with the stored one.
  EXPECT_EQ(After->CreateFunction, +Other);
  EXPECT_EQ(QDXNStreamTypes().size(), Rows.size()) << "replaced, not added";

  // A new ID is appended.
  const TGUID New = StringToGUID("{0C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E}");
  EXPECT_FALSE(QDXNFindStreamType(New));
  // The appended row has a null update function, and it stays registered for the rest of the
  // process.
  QDXNRegisterStreamType(New, 2, Other, nullptr);
  const std::vector<TQDXNStreamTypeEntry> Grown = QDXNStreamTypes();
  ASSERT_EQ(Grown.size(), Rows.size() + 1);
  EXPECT_EQ(Grown.back().ID, New);
  EXPECT_EQ(Grown.back().SampleSize, 2);
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

TEST(QDStreamTypesOperations, ASuppliedBufferHoldsItsOwnObjectSharingTheBlock)
{
  // The buffer that a supplied operation carries must share the sent buffer's block without being
  // the same object, and a null buffer must be refused.
  const TRef<IQDRealBuffer> Sent = Reals({1, 2, 3});
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedBufferOperation>(TRef<IQDData>(Sent));
  auto* S = XNOperationAs<TXNSuppliedBufferOperation>(Op.Get());
  ASSERT_NE(S, nullptr);
  EXPECT_NE(XNOperationAs<TXNSuppliedOperation>(Op.Get()), nullptr);
  const TRef<IQDRealBuffer> Carried = Query<IQDRealBuffer>(S->Buffer);
  ASSERT_TRUE(Carried);
  // The carried buffer is a different object from the sent one, yet it shares the same block until
  // one side writes.
  EXPECT_NE(Carried.Get(), Sent.Get());
  EXPECT_EQ(BlockOf(Carried), BlockOf(Sent));
  EXPECT_THROW(TXNSuppliedBufferOperation(static_cast<IQDData*>(nullptr)), EInvalidCast);
}

TEST(QDStreamTypesOperations, AStartSampleRateIsAStartRateWithTheRate)
{
  // 44100.5 has a fraction of exactly one half and fits a float exactly, so the float Rate
  // compares equal to it, while SampleRate keeps the double.
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNStartSampleRateOperation>(44100.5);
  auto* R = XNOperationAs<TXNStartRateOperation>(Op.Get());
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Rate, 44100.5f);
  EXPECT_EQ(XNOperationAs<TXNStartSampleRateOperation>(Op.Get())->SampleRate, 44100.5);
}

// ---------------------------------------------------------------------------
// Submitting buffers
// ---------------------------------------------------------------------------

TEST_F(TBufferPinTest, ASubmittedBufferChangedAfterwardsArrivesUnchanged)
{
  auto* Out = Source<TQDXNRealSourcePin>();
  auto* In = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Out->Connect(In));
  EXPECT_EQ(Out->GetConnectionID(In), XNQDRealStreamID);
  EXPECT_TRUE(Recorder.Log.empty()) << "the new-link delivery is not forwarded";

  const TRef<IQDRealBuffer> B = Reals({1, 2, 3});
  // A delivered submit then returns nrDataChanged, not the empty result.
  Recorder.Result = TXNNotifyResult{nrDataChanged};
  Out->SubmitBuffer(B);
  // The write after the submit must go to a new block for B, leaving the delivered buffer, which
  // shares the old block, at {1, 2, 3}.
  B->SetItem(1, 20);
  ASSERT_EQ(Recorder.Log, TStrings{"buffer"});
  EXPECT_EQ(Recorder.Items[0].Pin, In);
  EXPECT_EQ(Recorder.Items[0].Type, XNQDRealStreamID);
  const TRef<IQDRealBuffer> Got = Recorder.LastBuffer<IQDRealBuffer>();
  ASSERT_TRUE(Got);
  EXPECT_EQ(ValuesOf(Got), (std::vector<Real>{1, 2, 3}));
  EXPECT_EQ(ValuesOf(B), (std::vector<Real>{1, 20, 3}));
  // A write on the receiving side stays there too.
  Got->SetItem(0, -1);
  EXPECT_EQ(ValuesOf(B), (std::vector<Real>{1, 20, 3}));
}

TEST_F(TBufferPinTest, ASubmitWithoutALinkMakesNothingAndAFailureGivesAnEmptyResult)
{
  auto* Out = Source<TQDXNRealSourcePin>();
  const TRef<IQDRealBuffer> B = Reals({1, 2});
  // Taken before the unlinked submit; see NextOperationID for why an untouched counter reads Next
  // + 1.
  const Cardinal Next = NextOperationID();
  EXPECT_EQ(Out->SubmitBuffer(B), TXNNotifyResult{});
  EXPECT_EQ(NextOperationID(), Next + 1) << "no operation was made for the unlinked submit";

  auto* In = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Out->Connect(In));
  Recorder.Result = TXNNotifyResult{nrDataChanged};
  Recorder.Raise = true;
  EXPECT_EQ(Out->SubmitBuffer(B), TXNNotifyResult{}) << "the receiver's exception stays inside";
  Recorder.Raise = false;
  // A null buffer sends nothing, so the single "buffer" entry in the log comes from the raising
  // submit above, which was logged before it threw.
  EXPECT_EQ(Out->SubmitBuffer(static_cast<IQDData*>(nullptr)), TXNNotifyResult{});
  EXPECT_EQ(Recorder.Log, TStrings{"buffer"}) << "no buffer, nothing sent";
}

// Every buffer source linked to a plain sink uses the universal stream type directly, without a
// converter.
TEST_F(TBufferPinTest, APlainSinkTakesAnyBufferSourceAndTypedSinksOnlyTheirType)
{
  struct TCase
  {
    const char* Name;
    std::function<TQDXNSourcePin*()> MakeSource;
    TGUID Type; // null: no link
  };
  const TCase Cases[] = {
      {"real", [&] { return Source<TQDXNRealSourcePin>(); }, XNQDUniversalStreamID},
      {"integer", [&] { return Source<TQDXNIntegerSourcePin>(); }, XNQDUniversalStreamID},
      {"string", [&] { return Source<TQDXNStringSourcePin>(); }, XNQDUniversalStreamID},
      {"plain", [&] { return Source<TQDXNSourcePin>(); }, XNQDUniversalStreamID},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQDXNSourcePin* Out = C.MakeSource();
    TQDXNSinkPin* In = PlainSink();
    ASSERT_TRUE(Out->Connect(In));
    EXPECT_EQ(Out->GetConnectionID(In), C.Type);
    EXPECT_FALSE(In->IsConnectedByConverterTo(Out));
  }
  // A typed sink does not take the universal type: a plain source has no
  // type it takes, and a complex source none either.
  EXPECT_FALSE(Source<TQDXNSourcePin>()->CanConnectTo(Sink<TQDXNRealSinkPin>()));
  EXPECT_FALSE(Source<TQDXNComplexSourcePin>()->CanConnectTo(Sink<TQDXNRealSinkPin>()));
}

TEST_F(TBufferPinTest, WhatASinkSendsBackReachesTheSourcesOperationEvent)
{
  auto* Out = Source<TQDXNRealSourcePin>();
  auto* In = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Out->Connect(In));
  // The sink sends a pump operation back upstream, carrying Owner, and then a start through
  // BCBNotify; both must reach Out's event rather than the sink's.
  In->MasterPump(Owner.get());
  In->BCBNotify(XNNewOperation<TXNStartOperation>().Get());
  ASSERT_EQ(Recorder.Log, (TStrings{"pump", "start"}));
  EXPECT_EQ(Recorder.Items[0].Pin, Out);
  EXPECT_EQ(XNOperationAs<TXNMasterPumpOperation>(Recorder.Items[0].Operation.Get())->Pump, Owner.get());
  EXPECT_EQ(Out->StartOperation(), nullptr) << "what comes back is not what the source sent";
}

// ---------------------------------------------------------------------------
// Start replay and stops
// ---------------------------------------------------------------------------

TEST_F(TBufferPinTest, TheLastStartIsReplayedToANewSinkOnBothPathsAndNothingAfterAStop)
{
  // Runs the whole check twice: once with the source starting the link and once with the sink.
  for (const Boolean FromSink : {false, true}) {
    SCOPED_TRACE(FromSink ? "the sink links" : "the source links");
    TQDXNSourcePin* Out = SourceWithConnectEvent();
    // Notify with a start stores it as the source's StartOperation, which is replayed to each sink
    // linked later.
    Out->Notify(XNNewOperation<TXNStartSampleRateOperation>(8000.0));
    Out->BCBNotify(XNNewOperation<TXNSuppliedRealOperation>(1.0).Get()); // not a start: kept
    ASSERT_NE(Out->StartOperation(), nullptr);

    auto Link = [&](TQDXNSinkPin* AIn) { return FromSink ? AIn->Connect(Out) : Out->Connect(AIn); };
    Recorder.Clear();
    TQDXNSinkPin* First = Sink<TQDXNSinkPin>();
    ASSERT_TRUE(Link(First));
    // A new sink hears the stored start before its own connect event.
    ASSERT_EQ(Recorder.Log, (TStrings{"rate 8000", "connect"}));
    EXPECT_EQ(Recorder.Items[0].Pin, First);
    EXPECT_EQ(Recorder.Items[0].Operation.Get(), Out->StartOperation().Get()) << "the operation sent before";

    // A second sink gets the replay alone: the first hears nothing.
    Recorder.Clear();
    TQDXNSinkPin* Second = Sink<TQDXNSinkPin>();
    ASSERT_TRUE(Link(Second));
    ASSERT_EQ(Recorder.Log, (TStrings{"rate 8000", "connect"}));
    EXPECT_EQ(Recorder.Items[0].Pin, Second);

    // Stop clears the stored start, so the next sink linked hears only its connect.
    Out->Stop();
    EXPECT_EQ(Out->StartOperation(), nullptr);
    Recorder.Clear();
    ASSERT_TRUE(Link(Sink<TQDXNSinkPin>()));
    EXPECT_EQ(Recorder.Log, TStrings{"connect"});

    // An end stop is a stop too; a file end is not.
    Out->Notify(XNNewOperation<TXNStartOperation>());
    Out->FileEndNoStop();
    EXPECT_NE(Out->StartOperation(), nullptr);
    Out->EndStop();
    EXPECT_EQ(Out->StartOperation(), nullptr);
  }
}

TEST_F(TBufferPinTest, ASinkGetsAStopBeforeItIsUnlinkedWhicheverSideUnlinks)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TQDXNSourcePin*, TQDXNSinkPin*)> Unlink;
  };
  const TCase Cases[] = {
      {"source DisconnectFrom", [](TQDXNSourcePin* O, TQDXNSinkPin* I) { O->DisconnectFrom(I); }},
      {"source Disconnect", [](TQDXNSourcePin* O, TQDXNSinkPin*) { O->Disconnect(); }},
      {"sink Disconnect", [](TQDXNSourcePin*, TQDXNSinkPin* I) { I->Disconnect(); }},
      {"sink links elsewhere", [&](TQDXNSourcePin*, TQDXNSinkPin* I) { I->Connect(Source<TQDXNSourcePin>()); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* Out = Source<TQDXNSourcePin>();
    TQDXNSinkPin* In = PlainSink();
    ASSERT_TRUE(Out->Connect(In));
    Recorder.Clear();
    C.Unlink(Out, In);
    EXPECT_FALSE(Out->IsConnectedTo(In));
    ASSERT_GE(Recorder.Log.size(), 2u);
    EXPECT_EQ(Recorder.Log[0], "stop");
    EXPECT_EQ(Recorder.Items[0].Pin, In);
    EXPECT_EQ(Recorder.Log[1], "disconnect");
  }
}

TEST_F(TBufferPinTest, ALimitedSourceStopsTheSinkItLetsGo)
{
  // With 1 as the last argument, linking a second sink must drop the first.
  auto* Out = Make<TQDXNSourcePin>(nullptr, Event(), 1);
  TQDXNSinkPin* First = PlainSink();
  TQDXNSinkPin* Second = PlainSink();
  ASSERT_TRUE(Out->Connect(First));
  Recorder.Clear();
  ASSERT_TRUE(Out->Connect(Second));
  EXPECT_FALSE(Out->IsConnectedTo(First));
  // The dropped sink is stopped and disconnected before the new sink's connect.
  EXPECT_EQ(Recorder.Log, (TStrings{"stop", "disconnect", "connect"}));
  EXPECT_EQ(Recorder.Items[0].Pin, First);
}

TEST_F(TBufferPinTest, ASinkPinRaisesItsConnectAndDisconnectEventsOnce)
{
  auto* Out = Source<TQDXNIntegerSourcePin>();
  // With an empty operation event, only the connect and disconnect events reach the recorder.
  auto* In = Make<TQDXNSinkPin>(TQDOperationEvent{}, MakeEvent<&TRecorder::Connected>(&Recorder),
                                MakeEvent<&TRecorder::Disconnected>(&Recorder));
  ASSERT_TRUE(In->Connect(Out));
  EXPECT_TRUE(In->GetIgnoreUpstream());
  In->Disconnect();
  In->Disconnect(); // nothing linked: no event
  EXPECT_EQ(Recorder.Log, (TStrings{"connect", "disconnect"}));
}

// ---------------------------------------------------------------------------
// Send functions
// ---------------------------------------------------------------------------

TEST_F(TBufferPinTest, TheBufferSendFunctionCountsRatesInElementsOnRealAndIntegerStreams)
{
  // A source that registers the buffer types without submit functions is
  // served by the registry's send function.
  auto* Out = Make<TXNSourcePin>();
  // These types are registered without submit functions, so deliveries to them go through the
  // registry's send function.
  Out->AddType(XNQDBinaryStreamID);
  Out->AddType(XNQDIntegerStreamID);
  Out->AddType(XNQDRealStreamID);
  struct TCase
  {
    const char* Name;
    TQDXNSinkPin* Sink;
    const char* Arrives;
  };
  // The sent rate of 8000 is divided by each type's sample size from the buffer type table:
  // 8000/8=1000 for real, 8000/4=2000 for integer and 8000/1=8000 for binary.
  const TCase Cases[] = {
      {"real", Sink<TQDXNRealSinkPin>(), "rate 1000"},
      {"integer", Sink<TQDXNIntegerSinkPin>(), "rate 2000"},
      {"binary", Sink<TQDXNBinarySinkPin>(), "rate 8000"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Out->Connect(C.Sink));
    Recorder.Clear();
    Out->Notify(XNNewOperation<TXNStartSampleRateOperation>(8000.0));
    EXPECT_EQ(Recorder.Log, TStrings{C.Arrives}) << "and the new link's delivery was not forwarded";
    // Unlinks before the next case, so exactly one sink is linked while each case runs.
    Out->Disconnect();
  }
  // At a generic receiver, the same operation unchanged.
  auto* Generic = PlainSink();
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNStartSampleRateOperation>(8000.0);
  Recorder.Clear();
  // Called directly, the generic sink must receive the very same operation object.
  QDXNBufferSend(Out, Generic, &XNQDBinaryStreamID, Op.Get(), {});
  ASSERT_EQ(Recorder.Log, TStrings{"rate 8000"});
  EXPECT_EQ(Recorder.Items[0].Operation.Get(), Op.Get());
  // A receiver of none of the interfaces gets nothing.
  auto* Float = Make<TXNFloatSinkPin>();
  // A sink of none of the buffer stream interfaces receives nothing and gets the empty result.
  EXPECT_EQ(QDXNBufferSend(Out, Float, &XNQDBinaryStreamID, Op.Get(), {}), TXNNotifyResult{});
}

TEST_F(TBufferPinTest, ANewLinkNotificationIsForwardedByNoBufferSubmitFunction)
{
  // The true argument gives the source float output, which makes LastValueSubmit usable here.
  auto* Real = Make<TQDXNRealSourcePin>(nullptr, Event(), true);
  auto* Text = Source<TQDXNStringSourcePin>();
  TQDXNSinkPin* Plain = PlainSink();
  auto* FloatSink = Make<TXNFloatSinkPin>(MakeEvent<&TValueRecorder::Float>(&Values));
  const TRef<IXNNotifyOperation> Buffer = XNNewOperation<TXNSuppliedBufferOperation>(TRef<IQDData>(Reals({5})));
  const TRef<IXNNotifyOperation> Word = XNNewOperation<TXNSuppliedStringOperation>("w");
  struct TCase
  {
    const char* Name;
    std::function<TXNNotifyResult(TXNNotifyState)> Submit;
  };
  const TCase Cases[] = {
      {"buffer submit", [&](TXNNotifyState S) { return Real->BufferSubmit(Plain, &XNQDRealStreamID, Buffer.Get(), S); }},
      {"sink submit", [&](TXNNotifyState S) { return Plain->SinkSubmit(Plain, &XNQDUniversalStreamID, Buffer.Get(), S); }},
      {"last value", [&](TXNNotifyState S) { return Real->LastValueSubmit(FloatSink, &XNFloatStreamID, Buffer.Get(), S); }},
      {"string submit", [&](TXNNotifyState S) { return Text->StringSubmit(Plain, &XNStringStreamID, Word.Get(), S); }},
      {"buffer send", [&](TXNNotifyState S) { return QDXNBufferSend(Real, Plain, &XNQDRealStreamID, Buffer.Get(), S); }},
  };
  // Every submit function is called first with nsNewLink set, which must deliver nothing, and then
  // without it.
  const TXNNotifyState NewLink{nsNewLink, nsLastIteration};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Recorder.Clear();
    Values.Log.clear();
    C.Submit(NewLink);
    EXPECT_TRUE(Recorder.Log.empty());
    EXPECT_TRUE(Values.Log.empty());
    C.Submit(TXNNotifyState{nsLastIteration});
    // The counts of both logs are added because LastValueSubmit reports through Values while the
    // others report through Recorder; only the string submit to the plain sink delivers nothing.
    EXPECT_EQ(Recorder.Log.size() + Values.Log.size(), C.Name == std::string("string submit") ? 0u : 1u)
        << "without nsNewLink it is delivered (the plain sink takes no standard strings)";
  }
}

TEST_F(TBufferPinTest, ARealSourceWithFloatOutputSendsEachBuffersLastElement)
{
  auto* Out = Make<TQDXNRealSourcePin>(nullptr, Event(), true);
  auto* Floats = Make<TXNFloatSinkPin>(MakeEvent<&TValueRecorder::Float>(&Values));
  auto* RealValues = Make<TXNRealSinkPin>(MakeEvent<&TValueRecorder::Real_>(&Values));
  ASSERT_TRUE(Out->Connect(Floats));
  ASSERT_TRUE(Out->Connect(RealValues));
  EXPECT_EQ(Out->GetConnectionID(Floats), XNFloatStreamID);
  // Only the last element, 0.1, is sent, to both the float and the real sink.
  Out->SubmitBuffer(Reals({1, 2, 0.1}));
  Out->SubmitBuffer(Reals({}));  // no last element: nothing
  Out->Notify(XNNewOperation<TXNStartOperation>()); // not a buffer: nothing
  Out->SubmitBuffer(TQDIntegerBuffer::CreateSize(2)); // not real: nothing
  Out->SubmitBuffer(Reals({-4}));
  // The float entry is built with the same call because 0.1f widened to a double prints more
  // digits than "0.1".
  EXPECT_EQ(Values.Log, (TStrings{"float " + QDXNRealText(0.1f), "real 0.1", "float -4", "real -4"}));

  // Without float output a float sink finds no type.
  EXPECT_FALSE(Source<TQDXNRealSourcePin>()->CanConnectTo(Make<TXNFloatSinkPin>()));
}

TEST_F(TBufferPinTest, AStringSourceServesTheStandardStringTypeWithSuppliedOperationsOnly)
{
  auto* Out = Source<TQDXNStringSourcePin>();
  auto* In = Sink<TQDXNStringSinkPin>();
  ASSERT_TRUE(Out->Connect(In));
  EXPECT_EQ(Out->GetConnectionID(In), XNQDStringStreamID);
  // A string submitted on the QD string link arrives as a supplied string operation.
  Out->SubmitString("hello");
  EXPECT_EQ(Recorder.Log, TStrings{"text hello"});

  // The standard string type: only supplied operations, to a receiver of
  // IXNStringStream.
  class TStringReceiver : public TXNSinkPin, public virtual IXNStringStream
  {
  public:
    using TXNSinkPin::TXNSinkPin;
    // Answers IXNStringStream itself and leaves every other interface to the base sink, which
    // makes it a receiver of the standard string type.
    std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
    {
      if (XNQueryStreamInterface<IXNStringStream>(this, AIID, AObj))
        return S_OK;
      return TXNSinkPin::QueryInterface(AIID, AObj);
    }
    // Logs whatever reaches it, so the test can see which operations StringSubmit let through.
    TXNNotifyResult DispatchData(PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState) override
    {
      Log.push_back(Describe(AOperation));
      return {};
    }
    TStrings Log;
  };
  TObjectPtr<TStringReceiver> R(NewObject<TStringReceiver>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  const TRef<IXNNotifyOperation> Word = XNNewOperation<TXNSuppliedStringOperation>("w");
  const TRef<IXNNotifyOperation> Start = XNNewOperation<TXNStartOperation>();
  Out->StringSubmit(R.get(), &XNStringStreamID, Word.Get(), {});
  Out->StringSubmit(R.get(), &XNStringStreamID, Start.Get(), {});
  // Only the supplied string got through; the start was dropped.
  EXPECT_EQ(R->Log, TStrings{"text w"});
}

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

TEST_F(TBufferPinTest, ARealBufferArrivesAsBytesSharingTheBlockAndAWriteCopiesFirst)
{
  auto* Out = Source<TQDXNRealSourcePin>();
  auto* In = Sink<TQDXNBinarySinkPin>();
  ASSERT_TRUE(Out->Connect(In));
  EXPECT_TRUE(In->IsConnectedByConverterTo(Out));
  const TRef<IQDRealBuffer> B = Reals({1.5, -2, 3});
  Out->SubmitBuffer(B);
  const TRef<IQDBlockBuffer> Got = Recorder.LastBuffer<IQDBlockBuffer>();
  ASSERT_TRUE(Got);
  // 24 bytes is 3 reals times 8 bytes each.
  EXPECT_EQ(Got->GetSize(), 24u);
  EXPECT_EQ(BlockOf(Got), BlockOf(B));
  // The byte view points at the real buffer's own memory, so nothing was copied on arrival.
  EXPECT_EQ(Got->Read(), reinterpret_cast<const Byte*>(B->Read()));
  // Writing through the byte view moves it to a block of its own, so the real buffer keeps its
  // values.
  Got->SetItem(0, 0xFF);
  EXPECT_NE(BlockOf(Got), BlockOf(B));
  EXPECT_EQ(ValuesOf(B), (std::vector<Real>{1.5, -2, 3}));
}

TEST_F(TBufferPinTest, IntegerAndComplexBuffersArriveAsTheirBytes)
{
  const Integer Ints[] = {1, -2, 3};
  const TXNRealComplex Complex[] = {{1, 2}};
  struct TCase
  {
    const char* Name;
    TQDXNSourcePin* Out;
    TRef<IQDData> Buffer;
    Cardinal Bytes;
  };
  // 12 bytes is 3 integers times 4, and 16 bytes is 1 complex of two 8-byte reals.
  const TCase Cases[] = {
      {"integer", Source<TQDXNIntegerSourcePin>(), TQDIntegerBuffer::CreateData(Ints, 3), 12},
      {"complex", Source<TQDXNComplexSourcePin>(), TQDComplexBuffer::CreateData(Complex, 1), 16},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* In = Sink<TQDXNBinarySinkPin>();
    ASSERT_TRUE(C.Out->Connect(In));
    EXPECT_TRUE(In->IsConnectedByConverterTo(C.Out));
    C.Out->SubmitBuffer(C.Buffer);
    const TRef<IQDBlockBuffer> Got = Recorder.LastBuffer<IQDBlockBuffer>();
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->GetSize(), C.Bytes);
    EXPECT_EQ(BlockOf(Got), BlockOf(C.Buffer.Get()));
  }
}

TEST_F(TBufferPinTest, IntegersArriveAsRealsAndRealsAsAOneRowMatrix)
{
  auto* Ints = Source<TQDXNIntegerSourcePin>();
  auto* RealIn = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Ints->Connect(RealIn));
  EXPECT_TRUE(RealIn->IsConnectedByConverterTo(Ints));
  const Integer Values[] = {1, -2};
  Ints->SubmitBuffer(TQDIntegerBuffer::CreateData(Values, 2));
  const TRef<IQDRealBuffer> AsReal = Recorder.LastBuffer<IQDRealBuffer>();
  ASSERT_TRUE(AsReal);
  EXPECT_EQ(ValuesOf(AsReal), (std::vector<Real>{1.0, -2.0}));

  auto* Reals_ = Source<TQDXNRealSourcePin>();
  auto* MatrixIn = Sink<TQDXNRealMatrixSinkPin>();
  ASSERT_TRUE(Reals_->Connect(MatrixIn));
  // Checks a single column and several; for N=5 the items are 0, 0.5, 1, 1.5 and 2, so the last
  // column must hold (5-1)×0.5=2.
  for (const Cardinal N : {1u, 5u}) {
    SCOPED_TRACE(N);
    const TRef<IQDRealBuffer> B = TQDRealBuffer::CreateSize(N);
    for (Cardinal I = 0; I < N; ++I)
      B->SetItem(static_cast<Integer>(I), I * 0.5);
    Reals_->SubmitBuffer(B);
    const TRef<IQDRealMatrixBuffer> M = Recorder.LastBuffer<IQDRealMatrixBuffer>();
    ASSERT_TRUE(M);
    EXPECT_EQ(M->GetRows(), 1);
    EXPECT_EQ(M->GetCols(), static_cast<Integer>(N));
    EXPECT_EQ(M->GetItem(0, static_cast<Integer>(N - 1)), (N - 1) * 0.5);
    // The one-row matrix shares the real buffer's block rather than copying it.
    EXPECT_EQ(BlockOf(M), BlockOf(B));
  }
}

TEST_F(TBufferPinTest, TheIntegerToRealConverterRefusesOtherBuffersWithoutLettingAnErrorOut)
{
  auto* Ints = Source<TQDXNIntegerSourcePin>();
  auto* RealIn = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Ints->Connect(RealIn));
  // A real buffer cannot pass the integer-to-real converter: SubmitBuffer gives the empty result,
  // logs nothing and lets no error out.
  EXPECT_EQ(Ints->SubmitBuffer(Reals({1})), TXNNotifyResult{});
  EXPECT_TRUE(Recorder.Log.empty());
  // The invalid cast reaches a sender that sends with Notify.
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedBufferOperation>(TRef<IQDData>(Reals({1})));
  // The same bad buffer sent with Notify lets EInvalidCast reach the caller.
  EXPECT_THROW(Ints->Notify(Op), EInvalidCast);
}

TEST_F(TBufferPinTest, StartAndStopPassEveryBufferConverterUnchanged)
{
  struct TCase
  {
    const char* Name;
    std::function<TQDXNSourcePin*()> MakeSource;
    std::function<TQDXNSinkPin*()> MakeSink;
    const TClassInfo& Converter;
  };
  const TCase Cases[] = {
      {"integer to binary", [&] { return Source<TQDXNIntegerSourcePin>(); }, [&] { return Sink<TQDXNBinarySinkPin>(); },
       TQDXNIntToBinaryFormatConverter::StaticClass()},
      {"real to binary", [&] { return Source<TQDXNRealSourcePin>(); }, [&] { return Sink<TQDXNBinarySinkPin>(); },
       TQDXNRealToBinaryFormatConverter::StaticClass()},
      {"complex to binary", [&] { return Source<TQDXNComplexSourcePin>(); }, [&] { return Sink<TQDXNBinarySinkPin>(); },
       TQDXNComplexToBinaryFormatConverter::StaticClass()},
      {"integer to real", [&] { return Source<TQDXNIntegerSourcePin>(); }, [&] { return Sink<TQDXNRealSinkPin>(); },
       TQDXNIntToRealFormatConverter::StaticClass()},
      {"real to matrix", [&] { return Source<TQDXNRealSourcePin>(); }, [&] { return Sink<TQDXNRealMatrixSinkPin>(); },
       TQDXNRealToRealMatrixFormatConverter::StaticClass()},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQDXNSourcePin* Out = C.MakeSource();
    TQDXNSinkPin* In = C.MakeSink();
    ASSERT_TRUE(Out->Connect(In));
    // The sink holds the converter that the link used, and its class must be the one expected for
    // this pair.
    const TRef<IXNFormatConverter> Conv = In->GetFormatConverter();
    ASSERT_TRUE(Conv);
    EXPECT_EQ(&Conv->Instance()->ClassType(), &C.Converter);
    Recorder.Clear();
    const TRef<IXNNotifyOperation> Start = XNNewOperation<TXNStartSampleRateOperation>(100.0);
    const TRef<IXNNotifyOperation> Stop = XNNewOperation<TXNStopOperation>();
    Out->Notify(Start);
    Out->Notify(Stop);
    ASSERT_EQ(Recorder.Log, (TStrings{"rate 100", "stop"}));
    // The start and stop objects arrive unchanged, so identity is compared rather than the logged
    // text alone.
    EXPECT_EQ(Recorder.Items[0].Operation.Get(), Start.Get());
    EXPECT_EQ(Recorder.Items[1].Operation.Get(), Stop.Get());
    EXPECT_EQ(Recorder.Items[0].Pin, In);
  }
}

TEST_F(TBufferPinTest, AReplayAndAStopThroughAConverterReachOnlyTheirSink)
{
  // Both real sinks are fed by one integer-to-real converter.
  auto* Ints = Source<TQDXNIntegerSourcePin>();
  auto* First = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Ints->Connect(First));
  Ints->Notify(XNNewOperation<TXNStartSampleRateOperation>(4.0));
  Recorder.Clear();
  auto* Second = Sink<TQDXNRealSinkPin>();
  ASSERT_TRUE(Ints->Connect(Second));
  // The second real sink reuses the converter made for the first.
  EXPECT_EQ(Ints->GetConverterCount(), 1);
  // The stored start is replayed to the new sink only, even though the converter is shared.
  ASSERT_EQ(Recorder.Log, TStrings{"rate 4"});
  EXPECT_EQ(Recorder.Items[0].Pin, Second);

  Recorder.Clear();
  Ints->DisconnectFrom(First);
  // The stop goes only to the sink being unlinked, and later buffers reach only the sink that
  // remains.
  ASSERT_EQ(Recorder.Log, TStrings{"stop"});
  EXPECT_EQ(Recorder.Items[0].Pin, First);
  Recorder.Clear();
  const Integer One[] = {1};
  Ints->SubmitBuffer(TQDIntegerBuffer::CreateData(One, 1));
  ASSERT_EQ(Recorder.Log, TStrings{"buffer"});
  EXPECT_EQ(Recorder.Items[0].Pin, Second);
}

TEST_F(TBufferPinTest, ValuesArriveAsText)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TQDXNStringSinkPin*)> LinkAndSend;
    const char* Text;
  };
  const TCase Cases[] = {
      {"integer",
       [&](TQDXNStringSinkPin* In) {
         auto* Out = Make<TXNIntegerSourcePin>();
         ASSERT_TRUE(Out->Connect(In));
         Out->SubmitInteger(42);
       },
       "42"},
      {"real",
       [&](TQDXNStringSinkPin* In) {
         auto* Out = Make<TXNRealSourcePin>();
         ASSERT_TRUE(Out->Connect(In));
         Out->SubmitReal(0.1);
       },
       "0.1"},
      {"date-time",
       [&](TQDXNStringSinkPin* In) {
         auto* Out = Make<TXNDateTimeSourcePin>();
         ASSERT_TRUE(Out->Connect(In));
         // The value is a day number plus a fraction of a day: (10×3600 + 15×60 + 30)/86400 =
         // 36930/86400 of a day, which is 10:15:30.
         Out->SubmitDateTime(TDateTime(46369.0 + (10 * 3600 + 15 * 60 + 30) / 86400.0));
       },
       "2026-12-13T10:15:30.000"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* In = Sink<TQDXNStringSinkPin>();
    Recorder.Clear();
    C.LinkAndSend(In);
    // Each value type reaches the string sink through a converter.
    EXPECT_TRUE(In->GetFormatConverter());
    ASSERT_FALSE(Recorder.Log.empty());
    // The last entry is compared, so any delivery made on linking does not matter.
    EXPECT_EQ(Recorder.Log.back(), std::string("text ") + C.Text);
  }
}

// ---------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------

TEST(QDStreamTypesText, IntegersAndRealsInTheirShortestLocaleFreeForms)
{
  EXPECT_EQ(QDXNIntegerText(42), "42");
  EXPECT_EQ(QDXNIntegerText(-7), "-7");
  // The most negative Integer, whose magnitude has no positive counterpart, must still print in
  // full.
  EXPECT_EQ(QDXNIntegerText(std::numeric_limits<Integer>::min()), "-2147483648");
  // The cases cover a short decimal, a very large value, negative zero, the smallest subnormal, a
  // repeating fraction, a value with exact binary fraction digits, a small negative value and a
  // value large enough for an exponent form.
  const Real Cases[] = {0.1, 1e300, -0.0, 5e-324, 1.0 / 3, 123456789.125, -2.5e-10, 1e21};
  for (const Real V : Cases) {
    const std::string T = QDXNRealText(V);
    SCOPED_TRACE(T);
    // No comma may appear, whatever the locale's decimal separator is.
    EXPECT_EQ(T.find(','), std::string::npos);
    const Real Back = std::strtod(T.c_str(), nullptr);
    // The sign is checked on its own because -0.0 compares equal to 0.0, so a lost sign would pass
    // the equality check below.
    EXPECT_EQ(std::signbit(Back), std::signbit(V));
    // The shortest text must still read back to the exact same double.
    EXPECT_EQ(Back, V) << "reads back to the same double";
  }
  EXPECT_EQ(QDXNRealText(0.1), "0.1");
  EXPECT_EQ(QDXNRealText(-0.0), "-0");
  EXPECT_EQ(QDXNRealText(std::numeric_limits<Real>::infinity()), "inf");
  EXPECT_EQ(QDXNRealText(-std::numeric_limits<Real>::infinity()), "-inf");
  EXPECT_EQ(QDXNRealText(std::nan("")), "nan");
}

TEST(QDStreamTypesText, DateTimesAsISO8601ToTheMillisecond)
{
  struct TCase
  {
    Real Value;
    const char* Text;
  };
  // Whole days count from the value 0; for negative values the fraction still counts forward
  // within the day, so -1.25 is the day before at 06:00. 36526.999999999 is 86399.9999136 seconds
  // into its day, which rounds to 86400.000 and therefore to the next midnight. 1.0/86400000×7 is
  // 7 ms. A value as large as 1e9 or infinity is printed as a plain number instead of a date.
  const TCase Cases[] = {
      {0, "1899-12-30T00:00:00.000"},
      {46369.0 + (10 * 3600 + 15 * 60 + 30) / 86400.0, "2026-12-13T10:15:30.000"},
      {-1.25, "1899-12-29T06:00:00.000"},
      {60.5, "1900-02-28T12:00:00.000"},
      {61, "1900-03-01T00:00:00.000"},
      {36526.999999999, "2000-01-02T00:00:00.000"}, // rounds into the next day
      {1.0 / 86400000 * 7, "1899-12-30T00:00:00.007"},
      {-693593, "0001-01-01T00:00:00.000"},
      {-693959, "0000-01-01T00:00:00.000"},
      {-693960, "-0001-12-31T00:00:00.000"},
      {2958465, "9999-12-31T00:00:00.000"},
      {1e9, "1e+09"},
      {std::numeric_limits<Real>::infinity(), "inf"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Each value must give exactly its expected text, to the millisecond.
    EXPECT_EQ(QDXNDateTimeText(C.Value), C.Text);
  }
}

} // namespace
