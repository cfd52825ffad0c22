// Bytes as a file of numbers, read as zrnb reads one. The first byte chooses
// the block size the reader reads in (so that lines split across blocks at
// every place) and zrnb's options; the rest is the text.
//
// - ZRCsvReadAll reads the text in blocks of the chosen size.
// - The rows must not depend on the block size: the text is read again with
//   the chosen block and with one block that holds it whole, under a short
//   line limit so that long lines are met too; both must give the same rows,
//   bit for bit, and fail on the same line.
// - A small text whose TRAIN.csv part reads is also run through zrnb, with
//   small limits so that no input takes long: predict when the text holds a
//   NUL byte (TRAIN.csv before it, INPUT.csv after it), evaluate otherwise
//   (the text as TRAIN.csv and as TEST.csv). zrnb must finish with 0 or with 2 (bad input); 1, a failure of
//   the library, is a finding.
#include "tools/ZRCsvReader.h"
#include "tools/ZRNBCommands.h"

#include <sanitizer/common_interface_defs.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// Block sizes the first byte chooses from (its low four bits).
constexpr std::size_t BlockSizes[16] = {1, 2, 3, 4, 5, 7, 8, 11, 16, 31, 32, 64, 100, 255, 1024, 65536};
/// The line limit of the comparison: lines longer than this are an error.
constexpr std::size_t ShortMaxLine = 300;
/// Texts up to this size also go through zrnb.
constexpr std::size_t MaxCommandInput = 4096;

[[noreturn]] void Fail(const std::string& AWhat)
{
  std::fprintf(stderr, "fuzz_csv: %s\n", AWhat.c_str());
  std::abort();
}

/// What one reading gave: every row as its line number, column count and
/// value bits, then the message of the error that ended it (empty for none).
struct TReading
{
  std::vector<std::int64_t> Rows;
  std::vector<std::uint64_t> Bits;
  std::string Error;
};

TReading Read(std::string_view AText, std::size_t ABlockSize)
{
  TReading Result;
  try {
    TZRCsvReader R(TZRInputBytes{"<bytes>", AText}, ABlockSize, ShortMaxLine);
    while (R.NextRow()) {
      Result.Rows.push_back(R.LineNumber());
      Result.Rows.push_back(static_cast<std::int64_t>(R.Columns()));
      for (std::size_t C = 0; C < R.Columns(); ++C) {
        std::uint64_t B;
        std::memcpy(&B, &R.Values()[C], sizeof B);
        Result.Bits.push_back(B);
      }
    }
  } catch (const EZRInputError& E) {
    Result.Error = E.Message();
    if (Result.Error.empty())
      Fail("an input error without a message");
  }
  return Result;
}

/// "NAME:LINE:" of an error message.
std::string_view Where(std::string_view AMessage)
{
  const std::size_t First = AMessage.find(':');
  const std::size_t Second = First == std::string_view::npos ? First : AMessage.find(':', First + 1);
  return AMessage.substr(0, Second);
}

/// A line that is both too long and holds a NUL byte is refused for the one
/// met first, which depends on how much of it one read takes in: either
/// message is right, as long as it names the line.
bool IsLineError(std::string_view AMessage)
{
  return AMessage.find(": line longer than ") != std::string_view::npos ||
         AMessage.find(" of the line is NUL: not a text file") != std::string_view::npos;
}

void CompareBlockSizes(std::string_view AText, std::size_t ABlockSize)
{
  const TReading Small = Read(AText, ABlockSize);
  const TReading Whole = Read(AText, AText.size() + 1);
  if (Small.Rows != Whole.Rows || Small.Bits != Whole.Bits)
    Fail("the rows depend on the block size (" + std::to_string(ABlockSize) + ")");
  if (Small.Error == Whole.Error)
    return;
  if (IsLineError(Small.Error) && IsLineError(Whole.Error) && Where(Small.Error) == Where(Whole.Error))
    return;
  Fail("the error depends on the block size (" + std::to_string(ABlockSize) + "): '" + Small.Error + "' against '" +
       Whole.Error + "'");
}

/// The files zrnb reads, in a folder of this process (a memory file system
/// where there is one), reused for every input and removed at exit; and a
/// memory file that takes zrnb's messages.
class TScratch
{
public:
  TScratch()
  {
    const char* Bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* Base : Bases) {
      if (!Base || !*Base)
        continue;
      std::string Pattern = std::string(Base) + "/zr-fuzz-csv.XXXXXX";
      if (::mkdtemp(Pattern.data())) {
        FDir = Pattern;
        break;
      }
    }
    if (FDir.empty())
      Fail("no temporary folder");
    Train = FDir + "/train.csv";
    Data = FDir + "/data.csv";
    Messages = ::memfd_create("zrnb-messages", MFD_CLOEXEC);
    Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Sanitizer reports go to the real standard error while zrnb's own
    // messages are sent away.
    Stderr = ::dup(STDERR_FILENO);
    Stdout = ::dup(STDOUT_FILENO);
    if (Messages < 0 || Null < 0 || Stderr < 0 || Stdout < 0)
      Fail("cannot set up the standard streams");
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(Stderr)));
  }
  ~TScratch()
  {
    ::unlink(Train.c_str());
    ::unlink(Data.c_str());
    ::rmdir(FDir.c_str());
  }

  std::string Train;
  std::string Data;
  int Messages = -1; // zrnb's standard error while it runs
  int Null = -1;     // its standard output
  int Stderr = -1;   // the process's own
  int Stdout = -1;

private:
  std::string FDir;
};

void WriteFile(const std::string& APath, std::string_view AText)
{
  const int Fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0)
    Fail("cannot create " + APath);
  while (!AText.empty()) {
    const ssize_t N = ::write(Fd, AText.data(), AText.size());
    if (N <= 0)
      Fail("cannot write " + APath);
    AText.remove_prefix(static_cast<std::size_t>(N));
  }
  ::close(Fd);
}

/// Runs zrnb on AText with the options AControl chooses (bits 4-5 the
/// delimiter, bit 6 the label column 0, bit 7 --scores).
void RunCommand(const TScratch& AFiles, std::string_view AText, std::uint8_t AControl)
{
  const std::size_t Nul = AText.find('\0');
  const bool Predict = Nul != std::string_view::npos;
  WriteFile(AFiles.Train, AText.substr(0, Nul));
  if (Predict)
    WriteFile(AFiles.Data, AText.substr(Nul + 1));

  std::vector<const char*> Argv{"zrnb", Predict ? "predict" : "evaluate", "--train", AFiles.Train.c_str()};
  static const char* const Delimiters[] = {nullptr, ",", ";", "tab"};
  if (const char* D = Delimiters[(AControl >> 4) & 3]) {
    Argv.push_back("--delimiter");
    Argv.push_back(D);
  }
  if (AControl & 0x40)
    Argv.push_back("--label-column=0");
  if (Predict) {
    if (AControl & 0x80)
      Argv.push_back("--scores");
    Argv.push_back("--output");
    Argv.push_back("/dev/null");
  }
  Argv.push_back(Predict ? AFiles.Data.c_str() : AFiles.Train.c_str());

  TZRNBLimits Limits;
  Limits.MaxTrainingValues = 2048;
  Limits.MaxModelBytes = 64 * 1024; // 29 features for one class, 61 classes of one feature
  Limits.MaxMatrixLabels = 6;

  ::ftruncate(AFiles.Messages, 0);
  ::lseek(AFiles.Messages, 0, SEEK_SET);
  ::dup2(AFiles.Messages, STDERR_FILENO);
  ::dup2(AFiles.Null, STDOUT_FILENO);
  const int Status = ZRNBMain(static_cast<int>(Argv.size()), Argv.data(), Limits);
  std::fflush(stdout);
  ::dup2(AFiles.Stderr, STDERR_FILENO);
  ::dup2(AFiles.Stdout, STDOUT_FILENO);
  if (Status == 0 || Status == 2)
    return;
  std::string Message(4096, '\0');
  const ssize_t N = ::pread(AFiles.Messages, Message.data(), Message.size(), 0);
  Message.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
  Fail("zrnb " + std::string(Argv[1]) + " finished with " + std::to_string(Status) + ": " + Message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  if (ASize == 0)
    return 0;
  static const TScratch Files;
  const std::uint8_t Control = AData[0];
  const std::size_t BlockSize = BlockSizes[Control & 15];
  const std::string_view Text(reinterpret_cast<const char*>(AData + 1), ASize - 1);

  const std::int64_t Rows = ZRCsvReadAll(AData + 1, ASize - 1, BlockSize);
  if (Rows < -1)
    Fail("ZRCsvReadAll gave " + std::to_string(Rows));
  CompareBlockSizes(Text, BlockSize);
  // zrnb only on a TRAIN.csv that reads: whatever else it meets is the
  // reader's, seen above, and a run costs as much as many readings.
  const std::size_t Nul = Text.find('\0');
  if (Text.size() <= MaxCommandInput &&
      (Nul == std::string_view::npos ? Rows : ZRCsvReadAll(AData + 1, Nul, BlockSize)) > 0)
    RunCommand(Files, Text, Control);
  return 0;
}
