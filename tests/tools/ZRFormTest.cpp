// zrform end to end: the built program on files in a temporary folder.
#include "ToolFixtures.h"

namespace {

using namespace ToolFixtures;

// A form with a nested component, a property that refers to another component, a parenthesised
// list holding an Extended value, and an event binding; since the round trip must reproduce this
// text exactly, it also fixes the text layout, including two-space indents and the final line end.
const char* const Text = R"(object Form1: TForm1
  object ZRNaiveBayes1: TZRNaiveBayes
    SaveTraining = True
    InputPin.Form = Form1
    TrainedData = (
      1
      (
        1.5
        Extended($7FFFC000000000000001)))
    OnResult = ZRNaiveBayes1Result
  end
end
)";

TEST(ZRForm, TextToBinaryAndBackGivesTheSameText)
{
  TTempFolder Dir;
  WriteFile(Dir / "form.txt", Text);
  TRunResult R = RunProgram(ZRFORM_FILE, {"binary", "form.txt", "--output", "form.bin"}, Dir.Path());
  ASSERT_EQ(R.Status, 0) << R.Err;
  // The binary form must start with these five bytes; the explicit length keeps the comparison to
  // exactly five.
  EXPECT_EQ(ReadFile(Dir / "form.bin").substr(0, 5), std::string("ZRCS\x01", 5));
  R = RunProgram(ZRFORM_FILE, {"text", "form.bin"}, Dir.Path());
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, Text);
  // Standard input, and a binary form on standard output when it is no terminal.
  R = RunProgram(ZRFORM_FILE, {"binary", "-"}, Dir.Path(), {Text});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, ReadFile(Dir / "form.bin"));
}

TEST(ZRForm, BadInputGivesOneMessageAndStatusOneAndNoOutputFile)
{
  TTempFolder Dir;
  WriteFile(Dir / "form.txt", "object Form1: TForm1\n  X = (1\nend\n");
  TRunResult R = RunProgram(ZRFORM_FILE, {"binary", "form.txt", "-o", "form.bin"}, Dir.Path());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "zrform: form.txt: Line 4, column 1: a value expected, found the end of the text\n");
  // No form.bin may be left after the failure.
  EXPECT_EQ(Dir.Entries(), (std::set<std::string>{"form.txt"}));
  R = RunProgram(ZRFORM_FILE, {"text", "form.txt"}, Dir.Path());
  EXPECT_EQ(R.Status, 1);
  // A text form handed to "text", which expects the binary form, is refused as an invalid stream.
  EXPECT_EQ(R.Err, "zrform: form.txt: Invalid stream format\n");
  R = RunProgram(ZRFORM_FILE, {"text", "missing.bin"}, Dir.Path());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "zrform: missing.bin: No such file or directory\n");
}

TEST(ZRForm, BadArgumentsGiveTheUsageAndStatusTwo)
{
  TTempFolder Dir;
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{}, {"text"}, {"print", "x"}, {"text", "a", "b"}, {"text", "a", "--output"}}) {
    const TRunResult R = RunProgram(ZRFORM_FILE, Args, Dir.Path());
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find("usage: zrform"), std::string::npos);
  }
}

} // namespace
