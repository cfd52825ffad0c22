/*
 * Parses the demo's command line in one pass: each argument is a help flag or one of three options
 * whose value comes after '=' or as the next argument, with the seed checked by ParseSeed and each
 * file's extension by DemoImageFormat. Any rejected argument raises EDemoUsage with a message
 * naming it, and DemoUsage holds the help text.
 */
#include "app/DemoOptions.h"

#include <cctype>
#include <charconv>

EDemoUsage::~EDemoUsage() = default;

namespace {

std::uint64_t ParseSeed(const std::string& AText)
{
  std::uint64_t Value = 0;
  const char* First = AText.data();
  const char* Last = First + AText.size();
  // from_chars takes no sign and no blanks, so "-1", "+1" and " 1" fail here.
  const auto [End, Error] = std::from_chars(First, Last, Value);
  // A trailing character, as in "12x", leaves End short of Last; "18446744073709551616" gives
  // result_out_of_range.
  if (AText.empty() || Error != std::errc() || End != Last)
    throw EDemoUsage("--seed: '" + AText + "' is not a whole number from 0 to 18446744073709551615");
  return Value;
}

/// An argument that is an option rather than a value: '-' followed by
/// anything but a digit or '.'. "-1", "-.5" (numbers) and "-" are values.
bool IsOption(const std::string& AArg)
{
  // The cast to unsigned char keeps a byte above 127 within the range std::isdigit accepts.
  return AArg.size() >= 2 && AArg[0] == '-' && !std::isdigit(static_cast<unsigned char>(AArg[1])) &&
         AArg[1] != '.';
}

std::string Lower(std::string AText)
{
  for (char& Ch : AText)
    Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
  return AText;
}

} // namespace

std::string DemoImageFormat(const std::string& AOption, const std::string& AFile)
{
  // The extension of the last part of the path only: "shots.png/window" has none.
  const std::size_t Slash = AFile.rfind('/');
  const std::size_t Dot = AFile.rfind('.');
  // Dot > Slash keeps a dot in a directory name out: for "dir.d/map" Dot is 3 and Slash 5, so
  // there is no extension.
  const bool HasExtension = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  // substr keeps the dot, so "Map.JPEG" yields ".jpeg".
  const std::string Extension = HasExtension ? Lower(AFile.substr(Dot)) : std::string();
  if (Extension == ".png")
    return "PNG";
  if (Extension == ".jpg" || Extension == ".jpeg")
    return "JPEG";
  if (Extension == ".bmp")
    return "BMP";
  throw EDemoUsage(AOption + ": '" + AFile +
                   "' does not end in .png, .jpg, .jpeg or .bmp (the extension chooses the image format)");
}

TDemoOptions ParseDemoOptions(const std::vector<std::string>& AArgs)
{
  TDemoOptions O;
  bool SeedSeen = false;
  for (std::size_t I = 0; I < AArgs.size(); ++I) {
    const std::string& Arg = AArgs[I];
    // Help does not stop the loop, so a bad argument after it still raises.
    if (Arg == "--help" || Arg == "-h") {
      O.Help = true;
      continue;
    }
    std::string Name = Arg;
    std::optional<std::string> Value;
    // Only an argument starting with "--" is split, at its first '=': "--output=a=b.png" gives
    // value "a=b.png", while "-h=x" stays whole and is refused.
    if (const std::size_t Eq = Arg.find('='); Arg.rfind("--", 0) == 0 && Eq != std::string::npos) {
      Name = Arg.substr(0, Eq);
      Value = Arg.substr(Eq + 1);
    }
    if (Name != "--seed" && Name != "--output" && Name != "--screenshot") {
      // Any leading '-' counts here, so "-5" is reported as an unknown option.
      if (Arg.rfind("-", 0) == 0)
        throw EDemoUsage("unknown option '" + Arg + "'");
      throw EDemoUsage("unexpected argument '" + Arg + "'");
    }
    if (!Value) {
      if (I + 1 == AArgs.size())
        throw EDemoUsage(Name + " needs a value");
      const std::string& Next = AArgs[I + 1];
      // The next argument is refused only when it looks like an option, so "--seed -1" takes "-1"
      // and leaves ParseSeed to reject it.
      if (IsOption(Next)) {
        const std::string Hint = Name == "--seed" ? "" : " (for a file of that name write " + Name + "=" + Next + ")";
        throw EDemoUsage(Name + " needs a value, but '" + Next + "' is an option" + Hint);
      }
      Value = AArgs[++I];
    }
    if (Name == "--seed") {
      if (SeedSeen)
        throw EDemoUsage("--seed given twice");
      SeedSeen = true;
      O.Seed = ParseSeed(*Value);
      continue;
    }
    const bool Output = Name == "--output";
    std::string& File = Output ? O.OutputFile : O.ScreenshotFile;
    if (Value->empty())
      throw EDemoUsage(Name + " needs a file name");
    // An empty value was refused just above, so a non-empty File means the option came before.
    if (!File.empty())
      throw EDemoUsage(Name + " given twice");
    (Output ? O.OutputFormat : O.ScreenshotFormat) = DemoImageFormat(Name, *Value);
    File = *Value;
  }
  return O;
}

std::string DemoUsage()
{
  return "Usage: ZRNaiveBayesDemo [--seed N]\n"
         "       ZRNaiveBayesDemo --output FILE.png [--seed N]\n"
         "       ZRNaiveBayesDemo --screenshot FILE.png [--seed N]\n"
         "\n"
         "Without arguments: opens the window. Each press of \"Run\" draws three random\n"
         "clusters of 50 points, trains a Naive Bayes classifier on them, paints the\n"
         "class of every pixel of the 500 x 500 plane and marks the training points.\n"
         "\n"
         "  --seed N           seed the random numbers with N (0..18446744073709551615)\n"
         "                     instead of the clock; the same N gives the same picture\n"
         "  --output FILE      perform one Run without showing a window and write the\n"
         "                     500 x 500 picture to FILE (no display needed)\n"
         "  --screenshot FILE  perform one Run in an off-screen window and write an\n"
         "                     image of the whole window to FILE\n"
         "  --help, -h         show this text\n"
         "\n"
         "FILE's extension chooses the format: .png for PNG, .jpg or .jpeg for JPEG,\n"
         ".bmp for BMP (in any case). A FILE that starts with '-' is given after '='\n"
         "(--output=-map.png).\n"
         "\n"
         "Exit status: 0 done, 1 the run or writing the file failed, 2 bad arguments.\n";
}
