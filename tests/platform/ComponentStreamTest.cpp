/*
 * Tests the binary component stream at two levels. The value tests write single values with
 * TWriter into a byte vector and read them back with TReader. They check the kind byte each value
 * takes, its size and its bytes, and that each malformed input raises an EReadError naming what
 * was expected and the byte where reading stopped. The component tests write the fixture tree,
 * then read it back on its own or into an existing instance, and check defaults, load order,
 * errors and leaks. Bad streams are written as text through ObjectTextToBinary so they stay
 * readable.
 */
#include "platform/ComponentStream.h"

#include "ComponentFixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Same helper as in the component model tests: it expects E with exactly AMessage, and a normal
// return counts as a failure.
template <class E>
void ExpectError(const std::function<void()>& AStep, const std::string& AMessage)
{
  try {
    AStep();
    FAIL() << "no error, expected: " << AMessage;
  } catch (const E& Ex) {
    EXPECT_EQ(Ex.Message(), AMessage);
  }
}

// Lets a byte table mix value kinds, characters and numbers in one list.
std::vector<Byte> Bytes(std::initializer_list<int> A)
{
  std::vector<Byte> R;
  for (int B : A)
    R.push_back(static_cast<Byte>(B));
  return R;
}

//===----------------------------------------------------------------------===//
// Values
//===----------------------------------------------------------------------===//

struct TIntRow
{
  Int64 Value;
  TValueType Kind;
  // Counts the kind byte too.
  std::size_t Size;
};

class IntegerValue : public ::testing::TestWithParam<TIntRow> {};

TEST_P(IntegerValue, TakesTheSmallestKindAndComesBack)
{
  std::vector<Byte> Out;
  TWriter W(Out);
  W.WriteInteger(GetParam().Value);
  // A row's size is one kind byte plus 1, 2, 4 or 8 bytes of value. For example, 128 is past the
  // Int8 maximum of 127, so it takes vaInt16 and 3 bytes.
  ASSERT_EQ(Out.size(), GetParam().Size);
  EXPECT_EQ(Out[0], GetParam().Kind);
  TReader R(Out);
  // ReadInt64 widens whatever kind was written back to the full value.
  EXPECT_EQ(R.ReadInt64(), GetParam().Value);
  // Ending at the last byte proves the reader took exactly the bytes written.
  EXPECT_EQ(R.Position(), Out.size());
}

// The rows sit on both sides of each kind boundary and include the Int32 and Int64 extremes.
INSTANTIATE_TEST_SUITE_P(Stream, IntegerValue,
                         ::testing::Values(TIntRow{0, vaInt8, 2}, TIntRow{-128, vaInt8, 2}, TIntRow{127, vaInt8, 2},
                                           TIntRow{128, vaInt16, 3}, TIntRow{-129, vaInt16, 3},
                                           TIntRow{32767, vaInt16, 3}, TIntRow{-32769, vaInt32, 5},
                                           TIntRow{INT32_MAX, vaInt32, 5}, TIntRow{INT32_MIN, vaInt32, 5},
                                           TIntRow{Int64(INT32_MAX) + 1, vaInt64, 9},
                                           TIntRow{INT64_MIN, vaInt64, 9}));

TEST(StreamValues, IntegersAreLittleEndian)
{
  std::vector<Byte> Out;
  TWriter W(Out);
  W.WriteInteger(0x12345678);
  // After the kind byte, the low byte comes first.
  EXPECT_EQ(Out, Bytes({vaInt32, 0x78, 0x56, 0x34, 0x12}));
}

class FloatValue : public ::testing::TestWithParam<double> {};

TEST_P(FloatValue, ExtendedComesBackBitExact)
{
  std::vector<Byte> Out;
  TWriter W(Out);
  W.WriteFloat(GetParam());
  // Every double takes one kind byte plus ten bytes of value.
  ASSERT_EQ(Out.size(), 11u);
  EXPECT_EQ(Out[0], vaExtended);
  TReader R(Out);
  // Bits are compared rather than values. This makes -0.0 keep its sign, and it lets NaN, which
  // never compares equal as a double, still be checked.
  EXPECT_EQ(std::bit_cast<UInt64>(R.ReadFloat()), std::bit_cast<UInt64>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Stream, FloatValue,
                         ::testing::Values(0.0, -0.0, 1.5, -0.1, std::numeric_limits<double>::denorm_min(),
                                           -std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::lowest(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()));

TEST(StreamValues, EveryOtherKindRoundTrips)
{
  std::vector<Byte> Out;
  TWriter W(Out);
  const std::string_view SetNames[] = {"tcRed", "tcBlue"};
  const Byte Blob[] = {1, 2, 3};
  W.WriteListBegin();
  W.WriteBoolean(true);
  W.WriteBoolean(false);
  W.WriteSingle(0.1f);
  W.WriteDouble(0.1);
  W.WriteDate(45000.5);
  W.WriteCurrency(-12345);
  W.WriteString("ascii");
  // The 300 characters take vaLString where the short string takes vaString, and text outside
  // ASCII takes vaUTF8String, as the kinds below show.
  W.WriteString(std::string(300, 'x'));
  W.WriteString("Gr\xC3\xBC\xC3\x9F" "e");
  W.WriteWideString(u"\U0001F600 wide");
  W.WriteIdent("Form1.Comp.Pin");
  W.WriteIdent("nil");
  W.WriteSet(SetNames);
  W.WriteBinary(Blob);
  W.WriteVariant(TVariant(TNullVariant{}));
  W.WriteVariant(TVariant(2.5));
  W.WriteListEnd();
  // The list marker and the first fifteen values. An identifier spelled nil is written as vaNil.
  // The last variant is checked only by reading it back below.
  const std::vector<Byte> Kinds = {vaList, vaTrue, vaFalse, vaSingle, vaDouble, vaDate, vaCurrency, vaString,
                                   vaLString, vaUTF8String, vaWString, vaIdent, vaNil, vaSet, vaBinary, vaNull};
  TReader Peek(Out);
  std::vector<Byte> Seen;
  // ReadValue takes the list marker. For each value, NextValue then reports its kind and SkipValue
  // steps over it.
  Seen.push_back(Peek.ReadValue());
  for (int I = 0; I < 15; ++I) {
    Seen.push_back(Peek.NextValue());
    Peek.SkipValue();
  }
  EXPECT_EQ(Seen, Kinds);

  TReader R(Out);
  R.ReadListBegin();
  EXPECT_TRUE(R.ReadBoolean());
  EXPECT_FALSE(R.ReadBoolean());
  EXPECT_EQ(R.ReadSingle(), 0.1f);
  EXPECT_EQ(R.ReadFloat(), 0.1);
  EXPECT_EQ(R.ReadDate(), 45000.5);
  EXPECT_EQ(R.ReadCurrency(), -12345);
  EXPECT_EQ(R.ReadString(), "ascii");
  EXPECT_EQ(R.ReadString(), std::string(300, 'x'));
  // Any string kind reads as either form. The UTF-8 string comes back wide, and the wide one comes
  // back narrow as UTF-8, including the character that needs a surrogate pair.
  EXPECT_EQ(R.ReadWideString(), u"Gr\u00FC\u00DFe"); // any string kind reads as either
  EXPECT_EQ(R.ReadString(), "\xF0\x9F\x98\x80 wide");
  EXPECT_EQ(R.ReadIdent(), "Form1.Comp.Pin");
  // vaNil reads back as the identifier nil.
  EXPECT_EQ(R.ReadIdent(), "nil");
  EXPECT_EQ(R.ReadSet(), (std::vector<std::string>{"tcRed", "tcBlue"}));
  EXPECT_EQ(R.ReadBinary(), (std::vector<Byte>{1, 2, 3}));
  EXPECT_TRUE(std::holds_alternative<TNullVariant>(R.ReadVariant()));
  EXPECT_EQ(std::get<Real>(R.ReadVariant()), 2.5);
  // EndOfList sees the list end, and ReadListEnd then takes it.
  EXPECT_TRUE(R.EndOfList());
  R.ReadListEnd();
  EXPECT_EQ(R.Position(), Out.size());
}

TEST(StreamValues, EightBitStringsReadAsLatin1)
{
  // A vaString has a one-byte length and Latin-1 bytes, so the last byte becomes two bytes of
  // UTF-8.
  const auto In = Bytes({vaString, 3, 'C', 'a', 0xE9});
  TReader R(In);
  EXPECT_EQ(R.ReadString(), "Ca\xC3\xA9");
}

struct TBadValue
{
  const char* Name;
  std::vector<Byte> Data;
  std::function<void(TReader&)> Read;
  const char* Message;
};

class BadValue : public ::testing::TestWithParam<TBadValue> {};

TEST_P(BadValue, NamesWhatWasExpectedAndWhere)
{
  TReader R(GetParam().Data);
  ExpectError<EReadError>([&] { GetParam().Read(R); }, GetParam().Message);
}

// Each message ends with a byte position. For Truncated it is 1, just past the kind byte, where
// four bytes are needed and two remain. A wide length counts UTF-16 units, so 4294967295 units ask
// for 8589934590 bytes. The hundred list markers fail at byte 64, past the nesting limit of 64.
INSTANTIATE_TEST_SUITE_P(
    Stream, BadValue,
    ::testing::Values(
        TBadValue{"WrongKind", Bytes({vaList, vaString, 1, 'x'}),
                  [](TReader& R) { R.ReadListBegin(); R.ReadInteger(); },
                  "Invalid stream format: an integer expected, found vaString at byte 1"},
        TBadValue{"UnknownKind", Bytes({99}), [](TReader& R) { R.ReadInteger(); },
                  "Invalid stream format: unknown value kind 99 at byte 0"},
        TBadValue{"Truncated", Bytes({vaInt32, 1, 2}), [](TReader& R) { R.ReadInteger(); },
                  "Invalid stream format: number runs past the end of the stream (4 bytes, 2 left) at byte 1"},
        TBadValue{"LengthPastEnd", Bytes({vaLString, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
                  [](TReader& R) { R.ReadString(); },
                  "Invalid stream format: string runs past the end of the stream (2147483647 bytes, 1 left) at byte 5"},
        TBadValue{"WideLengthPastEnd", Bytes({vaWString, 0xFF, 0xFF, 0xFF, 0xFF}),
                  [](TReader& R) { R.ReadWideString(); },
                  "Invalid stream format: wide string runs past the end of the stream (8589934590 bytes, 0 left) at byte 5"},
        TBadValue{"BadUtf8", Bytes({vaUTF8String, 2, 0, 0, 0, 0xC3, 0x28}), [](TReader& R) { R.ReadString(); },
                  "Invalid stream format: Invalid UTF-8 text at byte 0"},
        TBadValue{"LoneSurrogate", Bytes({vaWString, 1, 0, 0, 0, 0x00, 0xD8}), [](TReader& R) { R.ReadString(); },
                  "Invalid stream format: Invalid UTF-16 text at byte 0"},
        TBadValue{"Empty", Bytes({}), [](TReader& R) { R.ReadBoolean(); },
                  "Invalid stream format: a value expected, the stream ends at byte 0"},
        TBadValue{"ListEnd", Bytes({vaList, vaInt8, 1}), [](TReader& R) { R.ReadListBegin(); R.ReadListEnd(); },
                  "Invalid stream format: a list end expected, found vaInt8 at byte 1"},
        TBadValue{"TooDeep", std::vector<Byte>(100, vaList), [](TReader& R) { R.SkipValue(); },
                  "Invalid stream format: nesting deeper than 64 at byte 64"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

//===----------------------------------------------------------------------===//
// Components
//===----------------------------------------------------------------------===//

class ComponentStream : public ::testing::Test
{
protected:
  // Registration runs once for the whole suite, and each test starts with an empty load log.
  static void SetUpTestSuite() { RegisterTestClasses(); }
  void SetUp() override { GLoadLog.clear(); }
  void TearDown() override { EXPECT_EQ(GLiveObjects, 0) << "objects leaked"; }
};

TEST_F(ComponentStream, DefaultsAreNotWritten)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  C->SetName("Plain");
  // A fresh component has every stored property at its default, so only its header and end are
  // written.
  EXPECT_EQ(WriteComponentToText(C.get()), "object Plain: TTestComponent\nend\n");
  // Maybe has no default: its stored function alone keeps it out.
  C->FMaybe = 0;
  EXPECT_EQ(WriteComponentToText(C.get()), "object Plain: TTestComponent\n  Maybe = 0\nend\n");
}

TEST_F(ComponentStream, TreeRoundTripsWithSubObjectsEventsAndExtraProperties)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  const std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  TObjectPtr<TComponent> Copy(ReadComponentFromBytes(Stored));
  ASSERT_EQ(Copy->ClassName(), "TTestForm");
  // Writing the copy again must give the same bytes, which covers every property at once. The
  // checks below name the ones most likely to be lost.
  EXPECT_EQ(WriteComponentToBytes(Copy.get()), Stored);

  auto* Form2 = static_cast<TTestForm*>(Copy.get());
  auto* A = static_cast<TTestComponent*>(Form2->FindComponent("First"));
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->FCount, 70000);
  EXPECT_EQ(A->FSmall, 200);
  EXPECT_EQ(A->FBig, Int64(1) << 40);
  EXPECT_FALSE(A->FEnabled);
  EXPECT_EQ(A->FGain, 0.0) << "a float whose declared default is 1.0 is stored at 0";
  EXPECT_EQ(A->FOffset, -2.5);
  EXPECT_EQ(A->FRatio, 0.25f);
  EXPECT_EQ(A->FStamp, 45000.75);
  EXPECT_EQ(A->FCaption, "Caf\xC3\xA9 'quoted'\n");
  EXPECT_EQ(A->FWide, u"wide \u03A9");
  EXPECT_EQ(A->FColour, tcBlue);
  EXPECT_EQ(A->FColours, (TSet<TTestColour>{tcRed, tcBlue}));
  EXPECT_EQ(A->FLetter, 'z');
  EXPECT_EQ(A->FWideLetter, u'\u00E9');
  EXPECT_EQ(std::get<Int64>(A->FExtra), -3);
  EXPECT_EQ(A->FHidden, 0) << "stored false";
  // 3 differs from 7, so IsMaybeStored let it through.
  EXPECT_EQ(A->FMaybe, 3);
  EXPECT_EQ(A->FPin->FGain, 4);
  EXPECT_EQ(A->FPin->FLinkName, "Form1.Second.Pin");
  EXPECT_EQ(A->FPin->FLinkText, "Form1.Second.Pin (display)");
  ASSERT_EQ(A->FItems->Count(), 2);
  EXPECT_EQ(static_cast<TTestItem*>(A->FItems->Items(0))->FLabel, "one");
  EXPECT_EQ(static_cast<TTestItem*>(A->FItems->Items(0))->FPin->FGain, 11);
  EXPECT_EQ(static_cast<TTestItem*>(A->FItems->Items(1))->FValue, 2);
  EXPECT_EQ(A->FBlob, (std::vector<Byte>{0x00, 0xFF, 0x10}));
  ASSERT_EQ(A->FSeries.size(), 3u);
  // The third value, -0.0, keeps its sign.
  EXPECT_TRUE(std::signbit(A->FSeries[2]));
  // The events were rebound to the copied form's methods, so the copy's counters move.
  A->FOnChange(A);
  A->FOnValue(A, 12);
  EXPECT_EQ(Form2->FChanges, 1);
  EXPECT_EQ(Form2->FLastValue, 12);
  auto* Inner = static_cast<TTestComponent*>(Form2->FindComponent("Second")->FindComponent("Inner"));
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(Inner->FCount, -1);
  // No state flag is left set after a read.
  for (const TComponent* C : {static_cast<const TComponent*>(Form2), static_cast<const TComponent*>(A)})
    EXPECT_TRUE(C->ComponentState().Empty());
}

TEST_F(ComponentStream, LoadingLastsUntilTheWholeRootIsReadThenLoadedRunsInStreamOrder)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  TObjectPtr<TComponent> Copy(ReadComponentFromBytes(WriteComponentToBytes(Form.get())));
  // Loaded runs once the whole tree is read (nothing is reading any more);
  // each component leaves loading in its own Loaded, the root first.
  const std::vector<std::string> Want = {
      "Form1 loading=1 reading=0 rootloading=1", "First loading=1 reading=0 rootloading=0",
      "Second loading=1 reading=0 rootloading=0", "Inner loading=1 reading=0 rootloading=0"};
  EXPECT_EQ(GLoadLog, Want);
}

TEST_F(ComponentStream, ReadingIntoAnInstanceReusesItsComponentsByName)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  const std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  TObjectPtr<TTestForm> Target(NewObject<TTestForm>(nullptr));
  auto* Existing = NewObject<TTestComponent>(Target.get());
  Existing->SetName("First");
  // Reading into Target returns it and gives it the stored name. The component named First is
  // reused, not replaced.
  EXPECT_EQ(ReadComponentFromBytes(Stored, Target.get()), Target.get());
  EXPECT_EQ(Target->GetName(), "Form1");
  EXPECT_EQ(Target->FindComponent("First"), Existing);
  EXPECT_EQ(Existing->FCount, 70000);
  // The count is two: the reused First and the created Second. Inner belongs to Second, not to the
  // form.
  EXPECT_EQ(Target->ComponentCount(), 2);
}

TEST_F(ComponentStream, ABadStreamChangesNothingInAnInstance)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  // Dropping the last byte makes the stream end early.
  Stored.pop_back();
  TObjectPtr<TTestForm> Target(NewObject<TTestForm>(nullptr));
  auto* Existing = NewObject<TTestComponent>(Target.get());
  Existing->SetName("First");
  EXPECT_THROW(ReadComponentFromBytes(Stored, Target.get()), EReadError);
  // Nothing read before the error is kept: the existing component keeps its count, no component is
  // added and no state flag remains.
  EXPECT_EQ(Existing->FCount, 0);
  EXPECT_EQ(Target->ComponentCount(), 1);
  EXPECT_TRUE(Target->ComponentState().Empty());
}

TEST_F(ComponentStream, EveryTruncationFailsCleanly)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  const std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  const int Before = GLiveObjects;
  // Every prefix, from empty to one byte short, must fail. Each time, GLiveObjects must come back
  // to Before, which still counts the source tree.
  for (std::size_t N = 0; N < Stored.size(); ++N) {
    const std::span<const Byte> Part(Stored.data(), N);
    EXPECT_THROW(ReadComponentFromBytes(Part), EReadError) << "at " << N;
    ASSERT_EQ(GLiveObjects, Before) << "leak after a read cut at " << N;
  }
}

struct TBadStream
{
  const char* Name;
  const char* Text; ///< the container, as text; or empty for Raw
  std::vector<Byte> Raw;
  const char* Message;
};

class BadStream : public ComponentStream, public ::testing::WithParamInterface<TBadStream> {};

TEST_P(BadStream, RaisesTheReadErrorAndFreesWhatItMade)
{
  const TBadStream& P = GetParam();
  // A row with empty Text uses its raw bytes instead.
  const std::vector<Byte> Data = *P.Text ? ObjectTextToBinary(P.Text) : P.Raw;
  // The pointer frees the result should a read succeed, so a wrong success is not reported as a
  // leak as well.
  ExpectError<EReadError>([&] { TObjectPtr<TComponent>(ReadComponentFromBytes(Data)); }, P.Message);
}

// A bad signature is the one case with no position in its message. Duplicate fails because names
// compare without case. ExtraNotReadToItsEnd gives Link a third value, which TTestPin's reader
// finds where the list end should be.
INSTANTIATE_TEST_SUITE_P(
    Stream, BadStream,
    ::testing::Values(
        TBadStream{"Signature", "", Bytes({'Z', 'R', 'C', 'X', 1}), "Invalid stream format"},
        TBadStream{"Version", "", Bytes({'Z', 'R', 'C', 'S', 2}),
                   "Invalid stream format: version 2 is not supported (this reader reads version 1) at byte 4"},
        TBadStream{"UnknownClass",
                   "object Form1: TTestForm\n object A: TTestComponent\n end\n object B: TNoSuchClass\n end\nend\n",
                   {}, "Class TNoSuchClass not found at byte 41"},
        TBadStream{"WrongKind",
                   "object Form1: TTestForm\n object A: TTestComponent\n  Count = 'x'\n end\nend\n", {},
                   "Invalid stream format: an integer expected, found vaString at byte 45"},
        TBadStream{"OutOfRange", "object Form1: TTestForm\n object A: TTestComponent\n  Small = 256\n end\nend\n",
                   {}, "Invalid value 256 for property Small of type Byte at byte 45"},
        TBadStream{"NoSuchProperty", "object Form1: TTestForm\n object A: TTestComponent\n  Colour = tcPink\n end\nend\n",
                   {}, "Invalid value tcPink for property Colour of type TTestColour at byte 46"},
        TBadStream{"MissingProperty", "object Form1: TTestForm\n object A: TTestComponent\n  Pin.Volume = 1\n end\nend\n",
                   {}, "Property Pin.Volume does not exist in TTestComponent at byte 39"},
        TBadStream{"ReadOnly", "object Form1: TTestForm\n object A: TTestComponent\n  ReadOnly = 1\n end\nend\n",
                   {}, "Property ReadOnly is read-only at byte 48"},
        TBadStream{"NoMethod", "object Form1: TTestForm\n object A: TTestComponent\n  OnChange = Missing\n end\nend\n",
                   {}, "Method Missing for OnChange not found in TTestForm at byte 48"},
        TBadStream{"WrongMethod", "object Form1: TTestForm\n object A: TTestComponent\n  OnChange = ValueChanged\n end\nend\n",
                   {}, "Method ValueChanged does not fit event OnChange at byte 48"},
        TBadStream{"Duplicate", "object Form1: TTestForm\n object A: TTestComponent\n end\n object a: TTestComponent\n end\nend\n",
                   {}, "Error reading Form1.a: A component named a already exists at byte 56"},
        TBadStream{"ConstructorFails", "object Form1: TTestForm\n object A: TTestBroken\n end\nend\n", {},
                   "Error creating a TTestBroken: TTestBroken cannot be made at byte 22"},
        TBadStream{"ExtraNotReadToItsEnd",
                   "object Form1: TTestForm\n object A: TTestComponent\n  Pin.Link = (A 'b' 3)\n end\nend\n", {},
                   "Invalid stream format: a list end expected, found vaInt8 at byte 55"},
        TBadStream{"BinaryOfWrongKind", "object Form1: TTestForm\n object A: TTestComponent\n  Blob = 1\n end\nend\n",
                   {}, "Invalid stream format: binary data expected, found vaInt8 at byte 44"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ComponentStream, TrailingBytesAndDeepNestingAreErrors)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  // The size before the extra byte is where the error must point.
  const std::size_t End = Stored.size();
  Stored.push_back(0);
  ExpectError<EReadError>([&] { TObjectPtr<TComponent>(ReadComponentFromBytes(Stored)); },
                          "Invalid stream format: bytes after the root component at byte " + std::to_string(End));
  // Components nested deeper than the limit.
  std::string Text;
  // Seventy levels of nested objects; ObjectTextToBinary itself must refuse them with a parser
  // error.
  for (int I = 0; I < 70; ++I)
    Text += "object C" + std::to_string(I) + ": TTestComponent\n";
  for (int I = 0; I < 70; ++I)
    Text += "end\n";
  EXPECT_THROW(ObjectTextToBinary(Text), EParserError);
}

TEST_F(ComponentStream, AWriterMustWriteOneValuePerExtraProperty)
{
  class TTwoValues : public TTestComponent
  {
  public:
    using TTestComponent::TTestComponent;

  protected:
    // Does not call the base, so Two is the only extra property, and its writer puts two values
    // where one is required.
    void DefineProperties(TFiler& AFiler) override
    {
      AFiler.DefineProperty(
          "Two", [](TReader&) {},
          [](TWriter& W) {
            W.WriteInteger(1);
            W.WriteInteger(2);
          },
          true);
    }
  };
  TObjectPtr<TComponent> C(NewObject<TTwoValues>(nullptr));
  // Writing checks that each extra property wrote exactly one value.
  ExpectError<EWriteError>([&] { WriteComponentToBytes(C.get()); },
                           "Property Two must write exactly one value (a list for several)");
}

} // namespace
