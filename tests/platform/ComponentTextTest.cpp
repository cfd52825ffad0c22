/*
 * Checks the text form of stored component trees. A tree from MakeTestTree must write out exactly
 * as TreeText, and text and binary must convert into each other without changing a byte.
 * Explicitly tagged value kinds must survive both ways, and malformed text must raise EParserError
 * with an exact line-and-column message. After every test the fixture expects GLiveObjects back at
 * zero, so each object a test makes must be released by its TObjectPtr.
 */
#include "platform/ComponentText.h"

#include "ComponentFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class ComponentText : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { RegisterTestClasses(); }
  // Runs after every test, the parameterized error cases included, so a parse that throws must
  // still leave no objects behind.
  void TearDown() override { EXPECT_EQ(GLiveObjects, 0) << "objects leaked"; }
};

// What a person reads: the stored tree of MakeTestTree.
const char* const TreeText = R"(object Form1: TTestForm
  object First: TTestComponent
    Count = 70000
    Small = 200
    Big = 1099511627776
    Enabled = False
    Gain = 0.0
    Offset = -2.5
    Ratio = Single(0.25)
    Stamp = Date(45000.75)
    Caption = 'Caf)" "\xC3\xA9" R"( ''quoted'''#10
    Wide = WString('wide )" "\xCE\xA9" R"(')
    Colour = tcBlue
    Colours = [tcRed, tcBlue]
    Letter = 'z'
    WideLetter = WString(')" "\xC3\xA9" R"(')
    Extra = -3
    Maybe = 3
    Pin.Gain = 4
    Pin.Link = (
      Form1.Second.Pin
      'Form1.Second.Pin (display)')
    Items = <
      item
        Value = 1
        Label = 'one'
        Pin.Gain = 11
      end
      item
        Value = 2
      end>
    OnChange = Changed
    OnValue = ValueChanged
    Blob = {
      00FF10}
    Series = (
      1.0
      0.1
      -0.0)
  end
  object Second: TTestComponent
    Caption = 'second'
    object Inner: TTestComponent
      Count = -1
    end
  end
end
)";

TEST_F(ComponentText, AStoredTreeReadsAsText)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  // The comparison is exact, so indentation, quoting, number spellings and the final newline all
  // count. The expected text splices plain literals between raw ones because a raw string would
  // keep hex escapes as written.
  EXPECT_EQ(WriteComponentToText(Form.get()), TreeText);
}

TEST_F(ComponentText, TextAndBinaryConvertWithoutLoss)
{
  TObjectPtr<TTestForm> Form(MakeTestTree());
  const std::vector<Byte> Stored = WriteComponentToBytes(Form.get());
  // Going from binary to text and back must reproduce the stored bytes, so the text form loses
  // nothing the binary holds.
  EXPECT_EQ(ObjectTextToBinary(ObjectBinaryToText(Stored)), Stored);
  // Reading the text builds live objects again, and storing them must give the same bytes, which
  // ties the text reader to the component writer and not only to the converter.
  TObjectPtr<TComponent> FromText(ReadComponentFromText(TreeText));
  EXPECT_EQ(WriteComponentToBytes(FromText.get()), Stored);
}

// Values stored in another kind than the writer picks keep their kind.
TEST_F(ComponentText, ValuesKeepTheirKinds)
{
  const char* Text = R"(object TTestComponent
  A = (
    Int16(5)
    Int32(-7)
    Int64(8)
    Extended(Inf)
    Extended(-Inf)
    Extended($7FFFC000000000000001)
    Extended($00000000000000000001)
    Single($7FC00001)
    Single(-Inf)
    Double(0.1)
    Double($FFF8000000000000)
    Date(-0)
    Currency(-922337203685477.5808)
    Currency(1.25)
    String(')" "\xC3\xA9" R"(')
    LString('abc')
    UTF8String('abc')
    WString('')
    Ident('with space')
    Ident('True')
    Ident('')
    ''
    #0#1'x'#127
    [])
  B = Null
  C = <>
  D = {}
  E = (
    ())
end
)";
  // Each item names its kind, so neither direction may swap in a shorter or default kind: the text
  // out must equal the input, and a second pass must leave the bytes alone.
  const std::vector<Byte> Bin = ObjectTextToBinary(Text);
  EXPECT_EQ(ObjectBinaryToText(Bin), Text);
  EXPECT_EQ(ObjectTextToBinary(ObjectBinaryToText(Bin)), Bin);
}

// One malformed input. Name becomes the test name, so it may hold only letters, digits and
// underscores; Message is compared whole with the error's text.
struct TBadText
{
  const char* Name;
  const char* Text;
  const char* Message;
};

class BadText : public ComponentText, public ::testing::WithParamInterface<TBadText> {};

TEST_P(BadText, NamesLineAndColumn)
{
  try {
    ObjectTextToBinary(GetParam().Text);
    FAIL() << "no error";
  } catch (const EParserError& E) {
    EXPECT_EQ(E.Message(), GetParam().Message);
  }
}

// IntegerTooBig fails because 70000 lies outside Int16's range of -32768 to 32767.
INSTANTIATE_TEST_SUITE_P(
    Text, BadText,
    ::testing::Values(
        TBadText{"NoObject", "thing A: B\nend\n", "Line 1, column 1: 'object' expected, found 'thing'"},
        TBadText{"NoEnd", "object A: TB\n  X = 1\n", "Line 3, column 1: 'object' or 'end' expected, found the end of the text"},
        TBadText{"OpenString", "object A: TB\n  X = 'abc\nend\n", "Line 2, column 7: the string does not end on its line"},
        TBadText{"BadKind", "object A: TB\n  X = Int9(1)\nend\n", "Line 2, column 7: unknown value kind Int9"},
        TBadText{"IntegerTooBig", "object A: TB\n  X = Int16(70000)\nend\n", "Line 2, column 7: the integer does not fit Int16"},
        TBadText{"NullInList", "object A: TB\n  X = (Null)\nend\n", "Line 2, column 8: Null cannot be a list item"},
        TBadText{"OddHex", "object A: TB\n  X = {ABC}\nend\n", "Line 2, column 7: binary data has an odd number of hex digits"},
        TBadText{"Trailing", "object A: TB\nend\nend\n", "Line 3, column 1: the end of the text expected"},
        TBadText{"InvalidUtf8", "object A: TB\n  X = UTF8String('a\xEF')\nend\n",
                 "Line 2, column 18: the string is not valid UTF-8"},
        TBadText{"NotLatin1", "object A: TB\n  X = String('\xE2\x82\xAC')\nend\n",
                 "Line 2, column 7: Text not representable in 8 bits"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
