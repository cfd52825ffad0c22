//===- tools/ZRCsvReader.h - Rows of numbers from text files ---*- C++ -*-===//
///
/// \file
/// What zrnb reads: numbers separated by commas, semicolons or tabs, one row
/// per line.
///
/// - `TZRLineReader` reads a file (or standard input for "-", or bytes in
///   memory) in large blocks and hands out its lines without their `\n` or
///   `\r\n`. A line is a view into the block; nothing is allocated per line.
///   It is a reader of untrusted bytes, so it bounds what they can cost: a
///   line longer than the limit (1 MiB unless told otherwise) is an error as
///   soon as that many bytes are held, and so is a NUL byte (the input is
///   not text), as soon as it is read.
/// - `TZRCsvReader` turns the lines into rows of doubles with `std::from_chars`:
///   blank lines are skipped, and so is the first non-blank line when none of
///   its fields is a number (a header; a quoted number counts as a number
///   here). A first line with some numbers and some text is a data line with a
///   bad field, reported like any other, so that a broken first row is never
///   dropped silently. The separator is the one `SetDelimiter` gives, or the
///   one the first data line uses: a comma, else a semicolon, else a tab
///   between two fields (a comma when there is none). Spaces around a field
///   are allowed, tabs too unless they separate, and so are a leading '+' and
///   a UTF-8 byte-order mark.
///
/// Every problem raises `EZRInputError` with a message that starts with the
/// file and the line, and names the column where there is one (columns count
/// from 1, as lines do); a row that does not parse also names the separator
/// and where it came from:
///
/// \code
///   TZRCsvReader R("train.csv");
///   while (R.NextRow())
///     Use(R.Values(), R.Columns());
///   // "train.csv:17: column 3: 'abc' is not a number; separator ';' as on line 2"
/// \endcode
///
/// Fuzzing: `ZRCsvReadAll` takes bytes and makes the calls zrnb makes.
///
/// Thread safety: none; a reader belongs to one thread. After it raised an
/// error a reader is not used again.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Exceptions.h"
#include "platform/PlatformTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Input the tool cannot use: a missing or unreadable file, a field that is not
/// a number, a row of the wrong width, a file without data. The message is
/// complete ("NAME:LINE: ...") and is shown as it is.
class EZRInputError : public Exception
{
public:
  using Exception::Exception;
  ~EZRInputError() override;
};

/// Bytes in memory, read as a file named Name would be.
struct TZRInputBytes
{
  std::string_view Name;
  std::string_view Bytes; // not copied: must outlive the reader
};

/// The lines of a file, read in blocks of ABlockSize bytes (the block grows
/// for a longer line, up to the line limit).
class TZRLineReader
{
public:
  static constexpr std::size_t DefaultBlockSize = std::size_t(1) << 20;
  /// Longest line, without its terminator. A legitimate row is far shorter:
  /// the widest model zrnb builds has a few thousand features (ZRNBCommands.h),
  /// some 100 KB of text.
  static constexpr std::size_t DefaultMaxLine = std::size_t(1) << 20;

  /// Opens APath; "-" is standard input (shown as "<stdin>" in messages).
  /// Raises EZRInputError "NAME: cannot open: REASON".
  explicit TZRLineReader(const std::string& APath, std::size_t ABlockSize = DefaultBlockSize,
                         std::size_t AMaxLine = DefaultMaxLine);
  /// Reads ABytes (never standard input or a file).
  explicit TZRLineReader(const TZRInputBytes& ABytes, std::size_t ABlockSize = DefaultBlockSize,
                         std::size_t AMaxLine = DefaultMaxLine);
  /// Closes the file (never standard input).
  ~TZRLineReader();
  TZRLineReader(const TZRLineReader&) = delete;
  TZRLineReader& operator=(const TZRLineReader&) = delete;

  /// The next line without its terminator; false at the end of the file. The
  /// view is valid until the next call. Raises EZRInputError "NAME: cannot
  /// read: REASON", "NAME:LINE: line longer than N bytes" and "NAME:LINE: byte
  /// K is NUL: not a text file".
  bool NextLine(std::string_view& ALine);
  /// Number of the line last returned, from 1.
  std::int64_t LineNumber() const noexcept { return FLine; }
  /// The file as messages name it.
  const std::string& Name() const noexcept { return FName; }

private:
  /// Reads more bytes behind the ones held; false at the end of the file.
  bool Fill();
  /// Raises the error of the line that starts at FBegin when it holds the
  /// first NUL byte, which lies before AStop.
  void CheckNul(std::size_t AStop) const;

  std::string FName;
  int FFd = -1;              // owned unless it is standard input; -1 for bytes
  bool FOwnsFd = false;
  std::string_view FBytes;   // bytes not read yet, for a reader of bytes
  std::vector<char> FBlock;  // FBlock[FBegin, FEnd) is not handed out yet
  std::size_t FBegin = 0;
  std::size_t FEnd = 0;
  std::size_t FScanned = 0;  // FBlock[FBegin, FScanned) holds no '\n'
  std::size_t FNul;          // where the first NUL byte read lies in FBlock, or npos
  std::size_t FMaxLine;
  bool FAtEnd = false;
  std::int64_t FLine = 0;
};

/// Rows of numbers. Every data row has as many columns as the first one, or
/// as ExpectColumns says.
class TZRCsvReader
{
public:
  explicit TZRCsvReader(const std::string& APath, std::size_t ABlockSize = TZRLineReader::DefaultBlockSize,
                        std::size_t AMaxLine = TZRLineReader::DefaultMaxLine);
  explicit TZRCsvReader(const TZRInputBytes& ABytes, std::size_t ABlockSize = TZRLineReader::DefaultBlockSize,
                        std::size_t AMaxLine = TZRLineReader::DefaultMaxLine);

  /// Every data row from now on must have AColumns columns; AWhere says where
  /// that count comes from, for the message ("the features of train.csv").
  void ExpectColumns(std::size_t AColumns, std::string AWhere);
  /// Fields are separated by ADelimiter (',', ';' or '\t') from now on; AWhere
  /// says who chose it ("from --delimiter"). Without a call the first data
  /// line decides.
  void SetDelimiter(char ADelimiter, std::string AWhere);
  /// Reads the next data row; false at the end of the file. Raises
  /// EZRInputError for a field that is not a number (or is out of the range of
  /// a double), for a row of the wrong width, and for what TZRLineReader
  /// refuses.
  bool NextRow();

  /// The numbers of the row last read, Columns() of them. Valid until the
  /// next NextRow.
  const Real* Values() const noexcept { return FValues.data(); }
  std::size_t Columns() const noexcept { return FColumns; }
  /// The text of column AColumn (from 0) of the row last read, without the
  /// blanks around it.
  std::string_view FieldText(std::size_t AColumn) const;
  /// The separator in use; 0 before the first data row without SetDelimiter.
  char Delimiter() const noexcept { return FDelimiter; }
  /// Number of the line of the row last read, from 1.
  std::int64_t LineNumber() const noexcept { return FLines.LineNumber(); }
  const std::string& Name() const noexcept { return FLines.Name(); }

  /// Raises EZRInputError "NAME:LINE: AWhat" for the row last read.
  [[noreturn]] void Fail(const std::string& AWhat) const;
  /// Raises EZRInputError "NAME:LINE: column K: AWhat", K = AColumn + 1.
  [[noreturn]] void FailColumn(std::size_t AColumn, const std::string& AWhat) const;

  /// AText in single quotes for a message: bytes that do not print are
  /// escaped (\xHH) and a long text is cut.
  static std::string Quote(std::string_view AText);
  /// ADelimiter as messages name it: ',', ';' or tab.
  static std::string DelimiterName(char ADelimiter);

private:
  /// Picks the separator of the first data line.
  void DetectDelimiter();
  /// Fail, naming the separator too: the row did not parse.
  [[noreturn]] void FailRow(const std::string& AWhat) const;

  TZRLineReader FLines;
  std::string_view FLine;     // the line of the row last read
  std::vector<Real> FValues;  // grows to the widest row, then stays
  std::size_t FColumns = 0;
  std::size_t FExpected = 0;  // 0: not known yet
  std::string FExpectedWhere;
  char FDelimiter = 0;        // 0: not known yet
  std::string FDelimiterWhere;
  bool FSeenContent = false;  // a non-blank line was met (the header chance is gone)
};

/// Reads AData[0, ASize) whole as zrnb reads a file without --delimiter, in
/// blocks of ABlockSize bytes, and returns the number of data rows, or -1
/// when the bytes are bad input (EZRInputError). The entry point for fuzzing
/// the reader: the work per input is bounded by the line limit and the size.
std::int64_t ZRCsvReadAll(const std::uint8_t* AData, std::size_t ASize, std::size_t ABlockSize = 64);
