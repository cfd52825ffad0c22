/*
 * Turns a byte stream from a file, standard input or memory into rows of doubles. TZRLineReader
 * keeps one growable block and hands out lines as views into it. It refuses an overlong line or a
 * NUL byte as soon as it holds one. TZRCsvReader pulls lines one at a time, drops a byte-order
 * mark, blank lines and a header, fixes the separator on the first data line and parses each field
 * with from_chars. Every failure is an EZRInputError whose text begins with the name and the line;
 * ZRCsvReadAll runs this whole path over bytes and maps that error to -1.
 */
#include "tools/ZRCsvReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

EZRInputError::~EZRInputError() = default;

namespace {

constexpr std::string_view StdinName = "<stdin>";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
/// Longest field text a message shows.
constexpr std::size_t QuoteLimit = 40;
/// The separators a file may use, in the order detection prefers them.
constexpr char Separators[] = {',', ';', '\t'};
// Used for the header test while no separator is known, so a header is split at any of the three.
constexpr std::string_view AnySeparator = ",;\t";

bool IsBlankChar(char C) noexcept
{
  return C == ' ' || C == '\t';
}

/// Blanks around a field: spaces, and tabs unless tabs separate.
template <char ADelimiter>
bool IsPadding(char C) noexcept
{
  // With a tab separator a tab must stay a field boundary, so "\t1" then gives an empty first
  // field instead of padding.
  return C == ' ' || (ADelimiter != '\t' && C == '\t');
}

bool IsBlank(std::string_view ALine) noexcept
{
  for (char C : ALine)
    if (!IsBlankChar(C))
      return false;
  return true;
}

std::string_view Trim(std::string_view AText) noexcept
{
  while (!AText.empty() && IsBlankChar(AText.front()))
    AText.remove_prefix(1);
  while (!AText.empty() && IsBlankChar(AText.back()))
    AText.remove_suffix(1);
  return AText;
}

// Result for one field; ParseFields reports the first one that is not Ok, and NextRow turns each
// status into its own message.
enum TFieldStatus : int
{
  Ok,
  Empty,
  NotANumber,
  OutOfRange,
};

/// Reads the number at [AFrom, AEnd) up to the next ADelimiter. On success
/// AValue holds it and ANext points at the separator or at AEnd.
template <char ADelimiter>
TFieldStatus ParseField(const char* AFrom, const char* AEnd, Real& AValue, const char*& ANext) noexcept
{
  const char* P = AFrom;
  while (P < AEnd && IsPadding<ADelimiter>(*P))
    ++P;
  // Only padding before the separator or the end: in "1,,2" the second field is Empty, with ANext
  // at that ','.
  if (P == AEnd || *P == ADelimiter) {
    ANext = P;
    return Empty;
  }
  // from_chars takes no '+'; "+-1" must stay wrong.
  if (*P == '+' && P + 1 < AEnd && P[1] != '-' && P[1] != '+')
    ++P;
  // from_chars also reads "inf" and "nan", so finiteness is left to callers. On
  // result_out_of_range it still moves ptr past the number, so "1e999" goes on to the trailing
  // check and comes back OutOfRange.
  const std::from_chars_result R = std::from_chars(P, AEnd, AValue);
  const char* Q = R.ptr;
  if (R.ec == std::errc::invalid_argument)
    return NotANumber;
  while (Q < AEnd && IsPadding<ADelimiter>(*Q))
    ++Q;
  // Anything after the number but padding spoils the whole field: "12abc" and "1 2" are
  // NotANumber, not 12 or 1.
  if (Q != AEnd && *Q != ADelimiter)
    return NotANumber;
  ANext = Q;
  return R.ec == std::errc() ? Ok : OutOfRange;
}

/// Reads the fields of ALine, separated by ADelimiter, into AValues (grown as
/// needed): AColumns of them, and the status of the first that failed.
template <char ADelimiter>
TFieldStatus ParseFields(std::string_view ALine, std::vector<Real>& AValues, std::size_t& AColumns)
{
  const char* P = ALine.data();
  const char* const End = P + ALine.size();
  std::size_t N = 0;
  TFieldStatus Status = Ok;
  for (;;) {
    // Grows by doubling; the reader's vector starts with 8 entries and only grows, so AValues[N]
    // is in range.
    if (N == AValues.size())
      AValues.resize(2 * N);
    const char* Next = nullptr;
    Status = ParseField<ADelimiter>(P, End, AValues[N], Next);
    if (Status != Ok)
      break;
    ++N;
    // Next is End only when no separator followed, so "1,2," goes round once more and fails on an
    // Empty third field.
    if (Next == End)
      break;
    P = Next + 1;
  }
  // On failure N is the 0-based index of the bad field, which messages print as column N + 1.
  AColumns = N;
  return Status;
}

// Picks the template instance at run time so the per-byte tests compare against a constant; any
// character but ';' and tab is handled as ','.
TFieldStatus ParseFields(std::string_view ALine, char ADelimiter, std::vector<Real>& AValues, std::size_t& AColumns)
{
  switch (ADelimiter) {
  case ';':
    return ParseFields<';'>(ALine, AValues, AColumns);
  case '\t':
    return ParseFields<'\t'>(ALine, AValues, AColumns);
  default:
    return ParseFields<','>(ALine, AValues, AColumns);
  }
}

/// Field AColumn (from 0) of ALine, untrimmed; empty when there is none.
std::string_view RawField(std::string_view ALine, char ADelimiter, std::size_t AColumn) noexcept
{
  // Skips AColumn separators: for "a;b;c" column 1 gives "b", and column 5 gives an empty view.
  std::size_t Start = 0;
  for (std::size_t C = 0; C < AColumn; ++C) {
    const std::size_t Stop = ALine.find(ADelimiter, Start);
    if (Stop == std::string_view::npos)
      return {};
    Start = Stop + 1;
  }
  const std::size_t Stop = ALine.find(ADelimiter, Start);
  return ALine.substr(Start, Stop == std::string_view::npos ? std::string_view::npos : Stop - Start);
}

/// True when some field of ALine, split at any of ASeparators, reads as a
/// number, in double quotes or not.
bool HasNumber(std::string_view ALine, std::string_view ASeparators) noexcept
{
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Stop = ALine.find_first_of(ASeparators, Start);
    std::string_view Field =
        Trim(ALine.substr(Start, Stop == std::string_view::npos ? std::string_view::npos : Stop - Start));
    // Strips one pair of double quotes, so a first line of "\"3\"" counts as data and then fails
    // as a field that is not a number.
    if (Field.size() >= 2 && Field.front() == '"' && Field.back() == '"')
      Field = Field.substr(1, Field.size() - 2);
    Real V;
    const char* Next = nullptr;
    // The field holds no separator, so the comma instance matters only for its padding rule, under
    // which tabs are padding; an empty field is Empty and does not count.
    const TFieldStatus S = ParseField<','>(Field.data(), Field.data() + Field.size(), V, Next);
    // OutOfRange counts as a number, so a line of "1e999" is never taken for a header.
    if (S == Ok || S == OutOfRange)
      return true;
    if (Stop == std::string_view::npos)
      return false;
    Start = Stop + 1;
  }
}

std::string SystemReason(int AErrno)
{
  return std::generic_category().message(AErrno);
}

} // namespace

// ---------------------------------------------------------------------------
// TZRLineReader
// ---------------------------------------------------------------------------

TZRLineReader::TZRLineReader(const std::string& APath, std::size_t ABlockSize, std::size_t AMaxLine)
    : FBlock(ABlockSize > 0 ? ABlockSize : 1), FNul(std::string::npos), FMaxLine(AMaxLine)
{
  // Standard input leaves FOwnsFd false, so the destructor does not close it.
  if (APath == "-") {
    FName = StdinName;
    FFd = STDIN_FILENO;
    return;
  }
  FName = APath;
  // Retried while a signal interrupts open; any other failure raises at once with the system's
  // reason.
  do
    FFd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  while (FFd < 0 && errno == EINTR);
  if (FFd < 0)
    throw EZRInputError(FName + ": cannot open: " + SystemReason(errno));
  FOwnsFd = true;
}

// FFd stays -1, which makes Fill copy from FBytes instead of calling read.
TZRLineReader::TZRLineReader(const TZRInputBytes& ABytes, std::size_t ABlockSize, std::size_t AMaxLine)
    : FName(ABytes.Name), FBytes(ABytes.Bytes), FBlock(ABlockSize > 0 ? ABlockSize : 1), FNul(std::string::npos),
      FMaxLine(AMaxLine)
{
}

TZRLineReader::~TZRLineReader()
{
  if (FOwnsFd)
    ::close(FFd);
}

bool TZRLineReader::Fill()
{
  // FAtEnd sticks: after a read returned nothing, no further read is tried.
  if (FAtEnd)
    return false;
  // Keep the unfinished line, at the front of the block.
  if (FBegin > 0) {
    // Moves the unfinished line to offset 0 and shifts every index by the same amount, which
    // invalidates any view handed out before.
    std::memmove(FBlock.data(), FBlock.data() + FBegin, FEnd - FBegin);
    FEnd -= FBegin;
    FScanned -= FBegin;
    if (FNul != std::string::npos)
      FNul -= FBegin;
    FBegin = 0;
  }
  // NextLine refused the unfinished line if it was already past FMaxLine, so the block never grows
  // past the larger of ABlockSize and twice FMaxLine.
  if (FEnd == FBlock.size())
    FBlock.resize(FBlock.size() * 2); // a line longer than the block, but within the limit
  std::size_t Got = 0;
  if (FFd < 0) {
    // Copies what fits and drops it from FBytes; an empty FBytes gives Got 0, the end.
    Got = std::min(FBytes.size(), FBlock.size() - FEnd);
    std::memcpy(FBlock.data() + FEnd, FBytes.data(), Got);
    FBytes.remove_prefix(Got);
  } else {
    ssize_t N;
    do
      N = ::read(FFd, FBlock.data() + FEnd, FBlock.size() - FEnd);
    while (N < 0 && errno == EINTR);
    if (N < 0)
      throw EZRInputError(FName + ": cannot read: " + SystemReason(errno));
    Got = static_cast<std::size_t>(N);
  }
  if (Got == 0) {
    FAtEnd = true;
    return false;
  }
  // Text holds no NUL; finding it here, not at the end of its line, stops a
  // file of zeros after one block.
  if (FNul == std::string::npos)
    if (const void* Z = std::memchr(FBlock.data() + FEnd, 0, Got))
      FNul = static_cast<std::size_t>(static_cast<const char*>(Z) - FBlock.data());
  // The NUL search covered only the newly read bytes, so each byte is searched once and only the
  // first NUL is kept.
  FEnd += Got;
  return true;
}

void TZRLineReader::CheckNul(std::size_t AStop) const
{
  // A NUL at or past AStop belongs to a later line and waits for it. FLine + 1 is the number of
  // the line being read, and the byte is counted from 1 within it.
  if (FNul == std::string::npos || FNul >= AStop)
    return;
  throw EZRInputError(FName + ":" + std::to_string(FLine + 1) + ": byte " + std::to_string(FNul - FBegin + 1) +
                      " of the line is NUL: not a text file");
}

bool TZRLineReader::NextLine(std::string_view& ALine)
{
  auto FailLong = [this] {
    throw EZRInputError(FName + ":" + std::to_string(FLine + 1) + ": line longer than " + std::to_string(FMaxLine) +
                        " bytes");
  };
  for (;;) {
    const char* Base = FBlock.data();
    // Searching from FScanned means bytes already known to hold no '\n' are not scanned again
    // after a Fill.
    if (const void* NL = std::memchr(Base + FScanned, '\n', FEnd - FScanned)) {
      const std::size_t Stop = static_cast<std::size_t>(static_cast<const char*>(NL) - Base);
      CheckNul(Stop);
      // The limit counts the bytes before '\n', including a '\r' that is stripped only later.
      if (Stop - FBegin > FMaxLine)
        FailLong();
      ALine = std::string_view(Base + FBegin, Stop - FBegin);
      FBegin = FScanned = Stop + 1;
      break;
    }
    FScanned = FEnd;
    // A line with no '\n' yet is checked before reading more, so an endless line stops once it
    // holds more than FMaxLine bytes.
    CheckNul(FEnd);
    if (FEnd - FBegin > FMaxLine)
      FailLong();
    // A last line without '\n' is handed out once; the next call finds FBegin == FEnd and returns
    // false.
    if (!Fill()) {
      if (FBegin == FEnd)
        return false;
      ALine = std::string_view(FBlock.data() + FBegin, FEnd - FBegin); // no final '\n'
      FBegin = FScanned = FEnd;
      break;
    }
  }
  // Strips one '\r' so "\r\n" endings work; a '\r' anywhere else stays in the line.
  if (!ALine.empty() && ALine.back() == '\r')
    ALine.remove_suffix(1);
  ++FLine;
  return true;
}

// ---------------------------------------------------------------------------
// TZRCsvReader
// ---------------------------------------------------------------------------

TZRCsvReader::TZRCsvReader(const std::string& APath, std::size_t ABlockSize, std::size_t AMaxLine)
    : FLines(APath, ABlockSize, AMaxLine), FValues(8)
{
}

TZRCsvReader::TZRCsvReader(const TZRInputBytes& ABytes, std::size_t ABlockSize, std::size_t AMaxLine)
    : FLines(ABytes, ABlockSize, AMaxLine), FValues(8)
{
}

void TZRCsvReader::ExpectColumns(std::size_t AColumns, std::string AWhere)
{
  FExpected = AColumns;
  FExpectedWhere = std::move(AWhere);
}

void TZRCsvReader::SetDelimiter(char ADelimiter, std::string AWhere)
{
  FDelimiter = ADelimiter;
  FDelimiterWhere = std::move(AWhere);
}

void TZRCsvReader::DetectDelimiter()
{
  const std::string Line = std::to_string(FLines.LineNumber());
  // A tab before or after the fields is padding, not a separator. Where the
  // line holds several separators no choice reads it whole (a field with a
  // separator in it is no number), so the order alone decides.
  const std::string_view Inner = Trim(FLine);
  for (char D : Separators)
    if (Inner.find(D) != std::string_view::npos) {
      FDelimiter = D;
      FDelimiterWhere = "found on line " + Line;
      return;
    }
  // A one-field line shows no separator; ',' is kept, and FDelimiterWhere says why for FailRow.
  FDelimiter = ',';
  FDelimiterWhere = "(line " + Line + " has none)";
}

bool TZRCsvReader::NextRow()
{
  std::string_view Line;
  for (;;) {
    if (!FLines.NextLine(Line))
      return false;
    // The byte-order mark is looked for on the first line only.
    if (FLines.LineNumber() == 1 && Line.starts_with(ByteOrderMark))
      Line.remove_prefix(ByteOrderMark.size());
    if (IsBlank(Line))
      continue;
    FLine = Line;

    // FSeenContent is set before the test, so only the first non-blank line can be skipped as a
    // header; a first line such as "x,1" is data and fails on column 1.
    const bool First = !FSeenContent;
    FSeenContent = true;
    if (First && !HasNumber(Line, FDelimiter != 0 ? std::string_view(&FDelimiter, 1) : AnySeparator))
      continue; // the header
    // Detection sees the first data line, never the header.
    if (FDelimiter == 0)
      DetectDelimiter();

    std::size_t N = 0;
    // FailRow never returns, so no case falls through to the next.
    switch (ParseFields(Line, FDelimiter, FValues, N)) {
    case Ok:
      break;
    case Empty:
      FailRow("column " + std::to_string(N + 1) + ": empty field");
    case OutOfRange:
      FailRow("column " + std::to_string(N + 1) + ": " + Quote(FieldText(N)) + " is out of the range of a double");
    default:
      FailRow("column " + std::to_string(N + 1) + ": " + Quote(FieldText(N)) + " is not a number");
    }
    FColumns = N;
    // Without ExpectColumns, the first data row fixes the width that every later row must match.
    if (FExpected == 0) {
      FExpected = N;
      FExpectedWhere = "as on line " + std::to_string(FLines.LineNumber());
    } else if (N != FExpected) {
      FailRow(std::to_string(N) + (N == 1 ? " column" : " columns") + ", expected " + std::to_string(FExpected) + " " +
              FExpectedWhere);
    }
    return true;
  }
}

std::string_view TZRCsvReader::FieldText(std::size_t AColumn) const
{
  // Before any separator is known this splits at ','.
  return Trim(RawField(FLine, FDelimiter != 0 ? FDelimiter : ',', AColumn));
}

void TZRCsvReader::Fail(const std::string& AWhat) const
{
  throw EZRInputError(Name() + ":" + std::to_string(LineNumber()) + ": " + AWhat);
}

void TZRCsvReader::FailColumn(std::size_t AColumn, const std::string& AWhat) const
{
  Fail("column " + std::to_string(AColumn + 1) + ": " + AWhat);
}

void TZRCsvReader::FailRow(const std::string& AWhat) const
{
  Fail(AWhat + "; separator " + DelimiterName(FDelimiter) + " " + FDelimiterWhere);
}

std::string TZRCsvReader::DelimiterName(char ADelimiter)
{
  return ADelimiter == '\t' ? std::string("tab") : "'" + std::string(1, ADelimiter) + "'";
}

std::string TZRCsvReader::Quote(std::string_view AText)
{
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Out = "'";
  // Cut looks at the whole text while only QuoteLimit bytes are shown: a text of 41 bytes prints
  // 40 of them and then "...".
  const bool Cut = AText.size() > QuoteLimit;
  for (unsigned char C : AText.substr(0, QuoteLimit)) {
    // Bytes 0x20 to 0x7e print as they are; all others, UTF-8 bytes too, become \xHH, so "a\tb"
    // shows as 'a\x09b'.
    if (C >= 0x20 && C < 0x7f) {
      Out += static_cast<char>(C);
    } else {
      Out += "\\x";
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    }
  }
  Out += Cut ? "...'" : "'";
  return Out;
}

std::int64_t ZRCsvReadAll(const std::uint8_t* AData, std::size_t ASize, std::size_t ABlockSize)
{
  const std::string_view Bytes(reinterpret_cast<const char*>(AData), ASize);
  try {
    // The bytes are not copied; they outlive R, which ends within this call.
    TZRCsvReader R(TZRInputBytes{"<bytes>", Bytes}, ABlockSize);
    std::int64_t Rows = 0;
    while (R.NextRow()) {
      ++Rows;
      // Columns() is at least 1 here, since NextRow returns true only after a first field parsed
      // Ok.
      static_cast<void>(R.FieldText(R.Columns() - 1)); // as an error message would
    }
    return Rows;
  } catch (const EZRInputError&) {
    return -1;
  }
}
