//===- tools/ZROutputFile.h - All-or-nothing output -------------*- C++ -*-===//
///
/// \file
/// `TZROutputFile` collects what a command prints and makes it visible only on
/// `Commit`, so that a command that fails halfway changes nothing:
///
/// - to a regular file (new or existing): the text goes, in large blocks,
///   into a temporary file in the destination's folder (".NAME.XXXXXX"),
///   which Commit syncs and renames onto the destination in one step. Without
///   Commit (an error, an exception) the temporary file is removed and an
///   existing destination keeps its old contents. SIGINT, SIGTERM, SIGHUP and
///   SIGPIPE remove it too. The new file keeps the old one's mode, owner and
///   group; a new destination gets what a plain create gives;
/// - a symbolic link is followed to the file it names (created if missing),
///   so the link stays and its target receives the text;
/// - where a rename would not be the same file (a FIFO, a device, a file with
///   several links, a file whose folder takes no new file, or whose owner
///   could not be kept), the destination is opened at once, the text is held
///   in memory, and Commit writes it into the file itself (truncating a
///   regular file first). Until Commit the file is untouched;
/// - to standard output: the text is held in memory and written by Commit.
///
/// \code
///   TZROutputFile Out(Path);            // "-" or "" for standard output
///   Out.Append("1\n");
///   Out.Commit();                        // now Path holds "1\n"
/// \endcode
///
/// Thread safety: none. One file output may be open at a time (the signal
/// handler knows one temporary file).
///
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TZROutputFile
{
public:
  /// Standard output for "" and "-"; otherwise APath as above. Raises
  /// EFCreateError "PATH: cannot create: REASON" when no temporary file can
  /// be made and the destination cannot be opened either (and for a loop of
  /// symbolic links). Opening a FIFO waits for its reader.
  explicit TZROutputFile(const std::string& APath);
  /// Without Commit: removes the temporary file, or drops the held text; the
  /// destination is as it was.
  ~TZROutputFile();
  TZROutputFile(const TZROutputFile&) = delete;
  TZROutputFile& operator=(const TZROutputFile&) = delete;

  /// Room for AMax bytes at the end of the text; Advance(N) keeps the first N.
  char* Space(std::size_t AMax)
  {
    if (FBuffer.size() - FUsed < AMax)
      MakeRoom(AMax);
    return FBuffer.data() + FUsed;
  }
  void Advance(std::size_t AUsed) noexcept { FUsed += AUsed; }
  void Append(std::string_view AText)
  {
    std::memcpy(Space(AText.size()), AText.data(), AText.size());
    FUsed += AText.size();
  }
  void Append(char AChar) { *Space(1) = AChar, ++FUsed; }

  /// Makes the text visible: renames the temporary file onto the destination,
  /// or writes the held text. Raises EWriteError "PATH: cannot write: REASON"
  /// (the temporary file is then removed).
  void Commit();

private:
  /// Writes out what is held (into a temporary file) or grows the buffer, so
  /// that AMax more bytes fit.
  void MakeRoom(std::size_t AMax);
  /// Makes the temporary file beside ATarget and gives it the mode, owner and
  /// group of AOld (an existing regular file, or null). False, with nothing
  /// left behind, when that is not possible and AOld exists.
  bool OpenTemporary(const std::string& ATarget, const struct stat* AOld);
  /// Opens ATarget to be written at Commit.
  void OpenInPlace(const std::string& ATarget);
  void WriteHeld();
  [[noreturn]] void FailWrite(int AErrno);
  void RemoveTemporary() noexcept;
  void CloseOwned() noexcept;

  std::string FPath;          // the destination as given; empty for standard output
  std::string FTarget;        // FPath with its symbolic links followed
  std::string FTemporary;     // the temporary file while it exists
  int FFd = -1;               // the temporary file or the destination (owned), or standard output
  bool FOwnsFd = false;
  std::vector<char> FBuffer;  // FBuffer[0, FUsed) is not written yet
  std::size_t FUsed = 0;
  bool FCommitted = false;
};
