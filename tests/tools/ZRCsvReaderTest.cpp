/*
 * Tests TZRCsvReader, which reads delimited numeric text one row at a time: NextRow advances, and
 * LineNumber, Columns, Values and FieldText describe the current row. Input is either a file
 * written into the fixture's temporary folder or in-memory TZRInputBytes, read in blocks from one
 * byte up to a megabyte, and the rows must not depend on where the blocks split. Rows are gathered
 * with ReadAll or row by row and compared as TRow values. Errors are checked through
 * ExpectInputError against the whole EZRInputError message: source name, line, column or width,
 * cause, and where the separator came from. The fuzzing entry point ZRCsvReadAll is checked to
 * count rows or answer -1.
 */
#include "tools/ZRCsvReader.h"

#include "ToolFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace ToolFixtures;

namespace {

// One row as the reader gave it; the defaulted equality and the stream operator let EXPECT_EQ
// compare whole vectors of rows and print the ones that differ.
struct TRow
{
  // The file line the row came from, counted from 1; blank and header lines are counted too, so
  // the numbers of consecutive rows can skip.
  std::int64_t Line;
  std::vector<double> Values;
  friend bool operator==(const TRow&, const TRow&) = default;
  friend std::ostream& operator<<(std::ostream& AOut, const TRow& ARow)
  {
    // Prints "line N: v1 v2 ..." so that a failed comparison shows which line and which values
    // differ.
    AOut << "line " << ARow.Line << ":";
    for (double V : ARow.Values)
      AOut << " " << V;
    return AOut;
  }
};

// Calls NextRow until it returns false, copying Columns() doubles from Values() together with
// LineNumber() for each row; an EZRInputError from any row passes through to the caller, and rows
// gathered so far are lost.
std::vector<TRow> ReadAll(TZRCsvReader& AReader)
{
  std::vector<TRow> Rows;
  while (AReader.NextRow())
    Rows.push_back({AReader.LineNumber(), std::vector<double>(AReader.Values(), AReader.Values() + AReader.Columns())});
  return Rows;
}

/// Runs AAction and expects EZRInputError with exactly AMessage.
void ExpectInputError(const std::function<void()>& AAction, const std::string& AMessage)
{
  // Only EZRInputError is caught, so any other exception escapes and fails the test; if the action
  // returns normally, ADD_FAILURE records a non-fatal failure that names the message expected.
  try {
    AAction();
    ADD_FAILURE() << "no error, expected: " << AMessage;
  } catch (const EZRInputError& E) {
    EXPECT_EQ(E.Message(), AMessage);
  }
}

// Each test gets a fresh TTempFolder; File always writes the same data.csv, so a second call
// replaces the first text, and Name gives that path without writing, for building the expected
// messages, which start with it.
class CsvReader : public ::testing::Test
{
protected:
  std::string File(const std::string& AText)
  {
    const std::string Path = (FFolder / "data.csv").string();
    WriteFile(Path, AText);
    return Path;
  }
  std::string Name() const { return (FFolder / "data.csv").string(); }

  TTempFolder FFolder;
};

// ---------------------------------------------------------------------------
// Lines and blocks
// ---------------------------------------------------------------------------

// Line ends, blank lines, a last line without its end and a line far longer
// than the block, read with blocks from 1 byte up: every split of a line
// between two reads must give the same rows.
TEST_F(CsvReader, RowsDoNotDependOnTheBlockSize)
{
  // Builds the line "1,2,...,60": 9 one-digit and 51 two-digit fields plus 59 commas, 170 bytes,
  // longer than every block size below except 1 << 20.
  std::string Long = "1";
  std::vector<double> LongValues{1.0};
  for (int I = 2; I <= 60; ++I) {
    Long += "," + std::to_string(I);
    LongValues.push_back(I);
  }
  // Line by line: 1 "1,2" with CRLF, 2 empty, 3 spaces and a tab only, 4 "3.5,-4", 5 empty, 6 the
  // long line with CRLF, 7 "5e-1,+6" with no line end; hence the line numbers 1, 4, 6 and 7 in
  // Want.
  const std::string Text = "1,2\r\n\r\n \t \n3.5,-4\n\n" + Long + "\r\n5e-1,+6";
  const std::vector<TRow> Want{{1, {1, 2}}, {4, {3.5, -4}}, {6, LongValues}, {7, {0.5, 6}}};
  const std::string Path = File(Text);
  // Block size 1 makes every byte its own read, the odd and prime sizes put the splits at many
  // different offsets within lines and line ends, and 1 << 20 holds the whole text in one block.
  for (std::size_t Block : {1, 2, 3, 4, 5, 7, 8, 13, 64, 1 << 20})
    for (bool FromBytes : {false, true}) {
    SCOPED_TRACE(FromBytes ? "bytes" : "file");
    // The second constructor argument is the block size; both sources must give the same rows for
    // every size.
    std::unique_ptr<TZRCsvReader> Reader =
        FromBytes ? std::make_unique<TZRCsvReader>(TZRInputBytes{"bytes", Text}, Block)
                  : std::make_unique<TZRCsvReader>(Path, Block);
    TZRCsvReader& R = *Reader;
    std::vector<TRow> Got;
    // Rows of different widths: read each with the width it has.
    for (std::size_t K = 0; K < Want.size(); ++K) {
      R.ExpectColumns(Want[K].Values.size(), "(test)");
      ASSERT_TRUE(R.NextRow()) << "block " << Block;
      Got.push_back({R.LineNumber(), std::vector<double>(R.Values(), R.Values() + R.Columns())});
    }
    // After the last line, which has no line end, one more NextRow returns false instead of giving
    // an empty row.
    EXPECT_FALSE(R.NextRow()) << "block " << Block;
    EXPECT_EQ(Got, Want) << "block " << Block;
    }
}

TEST_F(CsvReader, EmptyAndBlankFilesHaveNoRows)
{
  // Empty text, a lone LF, CRLF pairs, and lines of only spaces and tabs each give no rows and no
  // error.
  for (const char* Text : {"", "\n", "\r\n\r\n", "  \n\t\n"}) {
    TZRCsvReader R(File(Text));
    EXPECT_FALSE(R.NextRow()) << '"' << Text << '"';
  }
}

TEST_F(CsvReader, StandardInputIsNamedInMessages)
{
  // Only Name() is checked, with no read.
  TZRCsvReader R("-"); // the test runner's standard input is not read here
  EXPECT_EQ(R.Name(), "<stdin>");
}

TEST_F(CsvReader, MissingFileNamesTheFileAndTheReason)
{
  const std::string Path = (FFolder / "none.csv").string();
  // The lambda only constructs, so opening happens in the constructor; the message appends the
  // system's text for the failure to "cannot open".
  ExpectInputError([&] { TZRCsvReader R(Path); }, Path + ": cannot open: No such file or directory");
}

TEST_F(CsvReader, FolderCannotBeRead)
{
  const std::string Path = FFolder.Path().string();
  // A folder does not fail with "cannot open"; the message says "cannot read", and the lambda also
  // calls NextRow so that the error is raised whichever of the two steps reports it.
  ExpectInputError(
      [&] {
        TZRCsvReader R(Path);
        R.NextRow();
      },
      Path + ": cannot read: Is a directory");
}

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

struct THeaderCase
{
  const char* Name;
  const char* Text;
  std::vector<TRow> Want;
};
// Gives googletest the case name to print instead of a dump of the struct's bytes.
void PrintTo(const THeaderCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CsvHeader : public CsvReader, public ::testing::WithParamInterface<THeaderCase>
{
};

TEST_P(CsvHeader, FirstLineWithoutNumbersIsSkipped)
{
  const THeaderCase C = GetParam();
  TZRCsvReader R(File(C.Text));
  EXPECT_EQ(ReadAll(R), C.Want);
}

// Empty header names do not make a line data, a header alone gives no rows, and a leading
// byte-order mark is passed over whether a header or data follows; the last argument names each
// generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Tools, CsvHeader,
    ::testing::Values(THeaderCase{"Header", "x,y\n1,2\n", {{2, {1, 2}}}},
                      THeaderCase{"HeaderAfterBlankLines", "\n \nx , y\r\n1,2\n", {{4, {1, 2}}}},
                      THeaderCase{"HeaderWithEmptyNames", "x,,\n1,2,3\n", {{2, {1, 2, 3}}}},
                      THeaderCase{"HeaderOnly", "label\n", {}},
                      THeaderCase{"ByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBFx,y\n1,2\n", {{2, {1, 2}}}},
                      THeaderCase{"ByteOrderMarkBeforeData", "\xEF\xBB\xBF" "1,2\n3,4\n", {{1, {1, 2}}, {2, {3, 4}}}},
                      THeaderCase{"NoHeader", "1,2\n3,4\n", {{1, {1, 2}}, {2, {3, 4}}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// One numeric field makes the first line data, so its text field is reported instead of the line
// being skipped as a header; columns in messages are counted from 1.
TEST_F(CsvReader, FirstLineWithSomeNumbersIsABadDataLine)
{
  TZRCsvReader R(File("x,1\n2,3\n"));
  ExpectInputError([&] { R.NextRow(); }, Name() + ":1: column 1: 'x' is not a number; separator ',' found on line 1");
}

// Only the first non-blank line can be a header; a text line after a data row is a bad data line.
TEST_F(CsvReader, ALaterTextLineIsNoHeader)
{
  TZRCsvReader R(File("1,2\nx,y\n"));
  ASSERT_TRUE(R.NextRow());
  ExpectInputError([&] { R.NextRow(); }, Name() + ":2: column 1: 'x' is not a number; separator ',' found on line 1");
}

// Quoted fields are not read, but a quoted number is no header either: the
// row is reported instead of vanishing.
TEST_F(CsvReader, QuotedNumbersAreNoHeader)
{
  // The quotes stay part of the field text, which therefore is no number, and the message shows
  // them.
  TZRCsvReader R(File("\"1\",\"2\"\n"));
  ExpectInputError([&] { R.NextRow(); },
                   Name() + ":1: column 1: '\"1\"' is not a number; separator ',' found on line 1");
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

TEST_F(CsvReader, FieldFormsThatAreNumbers)
{
  // Padding spaces and tabs are trimmed; a leading plus, a point with no digit before or after it,
  // a signed exponent and negative zero are read, and so is 4.9e-324, which is within the range of
  // a double, unlike the refused -1e-999 of the Underflow case.
  TZRCsvReader R(File(" 1 ,+2,\t-3e1\t,.5,5.,1E+2,-0,4.9e-324\n"));
  ASSERT_TRUE(R.NextRow());
  const std::vector<double> Want{1, 2, -30, 0.5, 5, 100, -0.0, 4.9e-324};
  ASSERT_EQ(R.Columns(), Want.size());
  for (std::size_t I = 0; I < Want.size(); ++I)
    EXPECT_EQ(R.Values()[I], Want[I]) << "column " << I;
  // EXPECT_EQ finds -0.0 equal to 0.0, so the sign of the negative zero is checked separately.
  EXPECT_TRUE(std::signbit(R.Values()[6]));
  // FieldText(2) is the third field with its padding tabs removed.
  EXPECT_EQ(R.FieldText(2), "-3e1");
}

TEST_F(CsvReader, NotANumberAndInfinityAreRead)
{
  // The reader accepts these spellings of not-a-number and infinity; refusing them is left to its
  // callers.
  TZRCsvReader R(File("nan,inf,-Infinity\n"));
  ASSERT_TRUE(R.NextRow());
  EXPECT_TRUE(std::isnan(R.Values()[0]));
  EXPECT_EQ(R.Values()[1], HUGE_VAL);
  EXPECT_EQ(R.Values()[2], -HUGE_VAL);
}

struct TBadFieldCase
{
  const char* Name;
  const char* Line; // the second line of the file; the first is "1,2,3"
  const char* Message; // after "NAME:2: "
};
void PrintTo(const TBadFieldCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CsvBadField : public CsvReader, public ::testing::WithParamInterface<TBadFieldCase>
{
};

TEST_P(CsvBadField, NamesLineColumnAndText)
{
  const TBadFieldCase C = GetParam();
  TZRCsvReader R(File(std::string("1,2,3\n") + C.Line + "\n7,8,9\n"));
  ASSERT_TRUE(R.NextRow());
  // Every message of this suite ends with the separator and the line it was found on.
  ExpectInputError([&] { R.NextRow(); }, Name() + ":2: " + C.Message + "; separator ',' found on line 1");
}

// Field text in messages is quoted, with unprintable bytes written as \xNN, and is cut after 40
// characters followed by "..."; a CR inside a line is no line end, and a width error says "column"
// for a single one.
INSTANTIATE_TEST_SUITE_P(
    Tools, CsvBadField,
    ::testing::Values(
        TBadFieldCase{"Text", "4,abc,6", "column 2: 'abc' is not a number"},
        TBadFieldCase{"TextAfterANumber", "4,5x,6", "column 2: '5x' is not a number"},
        TBadFieldCase{"TwoNumbersInAField", "4,5 6,6", "column 2: '5 6' is not a number"},
        TBadFieldCase{"IncompleteExponent", "4,5,1e", "column 3: '1e' is not a number"},
        TBadFieldCase{"Hexadecimal", "0x10,5,6", "column 1: '0x10' is not a number"},
        TBadFieldCase{"PlusMinus", "4,+-5,6", "column 2: '+-5' is not a number"},
        TBadFieldCase{"LonePlus", "4,5,+", "column 3: '+' is not a number"},
        TBadFieldCase{"EmptyField", "4,,6", "column 2: empty field"},
        TBadFieldCase{"TrailingComma", "4,5,", "column 3: empty field"},
        TBadFieldCase{"BlankField", "4, \t,6", "column 2: empty field"},
        TBadFieldCase{"Overflow", "4,1e999,6", "column 2: '1e999' is out of the range of a double"},
        TBadFieldCase{"Underflow", "-1e-999,5,6", "column 1: '-1e-999' is out of the range of a double"},
        TBadFieldCase{"Unprintable", "4,a\x01\xff,6", "column 2: 'a\\x01\\xff' is not a number"},
        TBadFieldCase{"CarriageReturnInside", "4,5\r6,7", "column 2: '5\\x0d6' is not a number"},
        TBadFieldCase{"LongFieldIsCut", "4,5,abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
                      "column 3: 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn...' is not a number"},
        TBadFieldCase{"FewerColumns", "4,5", "2 columns, expected 3 as on line 1"},
        TBadFieldCase{"MoreColumns", "4,5,6,7", "4 columns, expected 3 as on line 1"},
        TBadFieldCase{"OneColumn", "4", "1 column, expected 3 as on line 1"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(CsvReader, ExpectedWidthNamesItsOrigin)
{
  TZRCsvReader R(File("1,2,3\n"));
  R.ExpectColumns(2, "(the features of train.csv)");
  ExpectInputError([&] { R.NextRow(); },
                   Name() + ":1: 3 columns, expected 2 (the features of train.csv); separator ',' found on line 1");
}

TEST_F(CsvReader, FailNamesTheRowLastRead)
{
  // The leading blank line makes the row's line number 2; FailColumn takes a column index from 0,
  // so index 1 is reported as column 2, and neither FailColumn nor Fail appends the separator
  // text.
  TZRCsvReader R(File("\n1,2\n"));
  ASSERT_TRUE(R.NextRow());
  ExpectInputError([&] { R.FailColumn(1, "odd"); }, Name() + ":2: column 2: odd");
  ExpectInputError([&] { R.Fail("odd"); }, Name() + ":2: odd");
}


// ---------------------------------------------------------------------------
// Separators
// ---------------------------------------------------------------------------

struct TSeparatorCase
{
  const char* Name;
  std::string Text;
  // Zero leaves the separator to be detected; otherwise SetDelimiter fixes it.
  char Given; // 0: detected
  std::vector<TRow> Want;
  // The separator Delimiter() must report after all rows are read.
  char Used;
};
void PrintTo(const TSeparatorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CsvSeparator : public CsvReader, public ::testing::WithParamInterface<TSeparatorCase>
{
};

TEST_P(CsvSeparator, ReadsTheRows)
{
  const TSeparatorCase C = GetParam();
  TZRCsvReader R(File(C.Text));
  // The second argument is the origin text that messages show after the separator.
  if (C.Given != 0)
    R.SetDelimiter(C.Given, "from the test");
  EXPECT_EQ(ReadAll(R), C.Want);
  EXPECT_EQ(R.Delimiter(), C.Used);
}

// Detection looks at the first data line, not the header; tabs padding comma or semicolon fields
// do not make tab the separator, and a line of a single field padded with tabs falls back to a
// comma.
INSTANTIATE_TEST_SUITE_P(
    Tools, CsvSeparator,
    ::testing::Values(
        TSeparatorCase{"Comma", "1,2\n3,4\n", 0, {{1, {1, 2}}, {2, {3, 4}}}, ','},
        TSeparatorCase{"Semicolon", "1;2\n3;4\n", 0, {{1, {1, 2}}, {2, {3, 4}}}, ';'},
        TSeparatorCase{"Tab", "1\t2\n3\t4\n", 0, {{1, {1, 2}}, {2, {3, 4}}}, '\t'},
        TSeparatorCase{"OnlyLineSemicolons", "1.5;-2;3e1", 0, {{1, {1.5, -2, 30}}}, ';'},
        TSeparatorCase{"OnlyLineTabs", "1.5\t-2\r\n", 0, {{1, {1.5, -2}}}, '\t'},
        TSeparatorCase{"SpacesAroundTabbedFields", " 1 \t 2 \n", 0, {{1, {1, 2}}}, '\t'},
        TSeparatorCase{"TabsPadCommaFields", "\t1,\t2\t\n", 0, {{1, {1, 2}}}, ','},
        TSeparatorCase{"TabsPadSemicolonFields", "1;\t2\n", 0, {{1, {1, 2}}}, ';'},
        TSeparatorCase{"TabsPadOneField", "\t5\t\n6\n", 0, {{1, {5}}, {2, {6}}}, ','},
        TSeparatorCase{"HeaderWithSemicolons", "x;y\n1;2\n", 0, {{2, {1, 2}}}, ';'},
        TSeparatorCase{"QuotedHeader", "\"x\"\t\"y\"\n1\t2\n", 0, {{2, {1, 2}}}, '\t'},
        TSeparatorCase{"GivenSemicolon", "x;y\n1;2\n", ';', {{2, {1, 2}}}, ';'},
        TSeparatorCase{"GivenTabOverTabsAsPadding", "1\t2\n", '\t', {{1, {1, 2}}}, '\t'}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct TSeparatorErrorCase
{
  const char* Name;
  std::string Text;
  char Given; // 0: detected
  const char* Message; // after "NAME:"
};
void PrintTo(const TSeparatorErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CsvSeparatorError : public CsvReader, public ::testing::WithParamInterface<TSeparatorErrorCase>
{
};

// A row that does not parse names the separator and where it came from, so
// that a wrong guess shows.
TEST_P(CsvSeparatorError, NamesTheSeparator)
{
  const TSeparatorErrorCase C = GetParam();
  TZRCsvReader R(File(C.Text));
  if (C.Given != 0)
    R.SetDelimiter(C.Given, "from --delimiter");
  // ReadAll reads every row, so the expected error may come from any line.
  ExpectInputError([&] { ReadAll(R); }, Name() + ":" + C.Message);
}

// When the first data line holds no separator, a comma is assumed and the message says so; a tab
// is named by the word tab, and a given separator is named with its origin text.
INSTANTIATE_TEST_SUITE_P(
    Tools, CsvSeparatorError,
    ::testing::Values(
        TSeparatorErrorCase{"CommaRowInASemicolonFile", "x;y\n1;2\n3,4\n", 0,
                            "3: column 1: '3,4' is not a number; separator ';' found on line 2"},
        TSeparatorErrorCase{"DecimalCommas", "1,5;2,5\n", 0,
                            "1: column 2: '5;2' is not a number; separator ',' found on line 1"},
        TSeparatorErrorCase{"TabRowFewerColumns", "1\t2\t3\n4\t5\n", 0,
                            "2: 2 columns, expected 3 as on line 1; separator tab found on line 1"},
        TSeparatorErrorCase{"LeadingTabIsAnEmptyField", "1\t2\n\t3\t4\n", 0,
                            "2: column 1: empty field; separator tab found on line 1"},
        TSeparatorErrorCase{"NoSeparatorOnTheFirstLine", "5\n6;7\n", 0,
                            "2: column 1: '6;7' is not a number; separator ',' (line 1 has none)"},
        TSeparatorErrorCase{"GivenTabInACommaFile", "1,2\n", '\t',
                            "1: column 1: '1,2' is not a number; separator tab from --delimiter"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Bytes that are no text
// ---------------------------------------------------------------------------

struct TNotTextCase
{
  const char* Name;
  std::string Text;
  // The longest line accepted, in bytes; it is the third constructor argument.
  std::size_t MaxLine;
  const char* Message; // after "NAME:"
};
void PrintTo(const TNotTextCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CsvNotText : public CsvReader, public ::testing::WithParamInterface<TNotTextCase>
{
};

// The same error for every block size, from a file and from bytes: a NUL
// byte is refused, never taken as a header, and a line stops growing at the
// limit.
TEST_P(CsvNotText, IsRefusedAtItsLine)
{
  const TNotTextCase C = GetParam();
  const std::string Path = File(C.Text);
  // For each block size the same text is read once from the file and once from bytes, and only the
  // name at the start of the message may differ.
  for (std::size_t Block : {1, 2, 3, 7, 16, 64, 1 << 20}) {
    SCOPED_TRACE("block " + std::to_string(Block));
    TZRCsvReader FromFile(Path, Block, C.MaxLine);
    ExpectInputError([&] { ReadAll(FromFile); }, Name() + ":" + C.Message);
    TZRCsvReader FromBytes(TZRInputBytes{"bytes", C.Text}, Block, C.MaxLine);
    ExpectInputError([&] { ReadAll(FromBytes); }, std::string("bytes:") + C.Message);
  }
}

// A one-byte string holding a NUL; a literal "\0" used as a C string would count as empty when
// appended.
const std::string Nul(1, '\0');

// Byte positions count from 1 within the line; the Utf16 text is built with an explicit length of
// 8 so that its NUL bytes are kept; the three limit cases exceed the given maximum by at least one
// byte, with or without a line end.
INSTANTIATE_TEST_SUITE_P(
    Tools, CsvNotText,
    ::testing::Values(
        TNotTextCase{"Zeros", std::string(100, '\0'), 1 << 20, "1: byte 1 of the line is NUL: not a text file"},
        TNotTextCase{"NulInTheHeader", "x" + Nul + "y\n1,2\n", 1 << 20,
                     "1: byte 2 of the line is NUL: not a text file"},
        TNotTextCase{"NulInALaterRow", "1,2\n\n3," + Nul + "\n", 1 << 20,
                     "3: byte 3 of the line is NUL: not a text file"},
        TNotTextCase{"NulInTheLastLineWithoutEnd", "1,2\n3,4" + Nul, 1 << 20,
                     "2: byte 4 of the line is NUL: not a text file"},
        TNotTextCase{"Utf16", std::string("\xff\xfe" "1\0,\0" "2\0", 8), 1 << 20,
                     "1: byte 4 of the line is NUL: not a text file"},
        TNotTextCase{"LineOverTheLimit", "1,2\n" + std::string(17, '1') + "\n", 16, "2: line longer than 16 bytes"},
        TNotTextCase{"LastLineOverTheLimit", "1\n" + std::string(17, '1'), 16, "2: line longer than 16 bytes"},
        TNotTextCase{"EndlessLineOverTheLimit", std::string(5000, ' '), 100, "1: line longer than 100 bytes"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(CsvReader, LineAtTheLimitIsRead)
{
  for (std::size_t Block : {1, 7, 64}) {
    // "1234567890,23456" is 10 + 1 + 5 = 16 bytes, exactly the limit, and is read, while the 17
    // bytes of LineOverTheLimit are refused, so a line may be as long as the limit.
    TZRCsvReader R(File("1234567890,23456\n"), Block, 16);
    ASSERT_TRUE(R.NextRow()) << "block " << Block;
    EXPECT_EQ(R.Columns(), 2u);
  }
}

// The entry point for fuzzing: rows counted, bad input answered with -1,
// nothing thrown.
TEST(CsvReadAll, CountsRowsOrRefuses)
{
  // Two rows past a header, one semicolon row, a width mismatch, a NUL, and a single line of 2 MiB
  // without end; each refused input must give -1 and not an exception.
  const struct
  {
    std::string Bytes;
    std::int64_t Rows;
  } Cases[] = {{"", 0},       {"x,y\n1,2\n3,4", 2},  {"1;2\n", 1}, {"1,2\n3\n", -1},
               {"1," + Nul, -1}, {std::string(2 << 20, '7'), -1}};
  // Quote makes the failing input printable in the failure message.
  for (const auto& C : Cases)
    EXPECT_EQ(ZRCsvReadAll(reinterpret_cast<const std::uint8_t*>(C.Bytes.data()), C.Bytes.size()), C.Rows)
        << TZRCsvReader::Quote(C.Bytes);
}

} // namespace
