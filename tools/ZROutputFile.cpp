#include "tools/ZROutputFile.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace {

/// A file output writes out whenever it holds this much.
constexpr std::size_t FileBlockSize = std::size_t(1) << 20;

// The temporary file the signal handler removes. Written only while the
// signals are blocked, so the handler never sees half a path.
char GTemporary[PATH_MAX + 1];
volatile sig_atomic_t GHaveTemporary = 0;
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporaryOnSignal(int ASignal)
{
  if (GHaveTemporary)
    ::unlink(GTemporary);
  ::signal(ASignal, SIG_DFL);
  ::raise(ASignal);
}

class TSignalBlock
{
public:
  TSignalBlock()
  {
    sigset_t Set;
    sigemptyset(&Set);
    for (int S : CleanupSignals)
      sigaddset(&Set, S);
    sigprocmask(SIG_BLOCK, &Set, &FOld);
  }
  ~TSignalBlock() { sigprocmask(SIG_SETMASK, &FOld, nullptr); }

private:
  sigset_t FOld;
};

void WatchTemporary(const std::string& APath)
{
  TSignalBlock Block;
  if (APath.size() < sizeof GTemporary) {
    std::memcpy(GTemporary, APath.c_str(), APath.size() + 1);
    GHaveTemporary = 1;
  }
  static bool Installed = false;
  if (Installed)
    return;
  Installed = true;
  for (int S : CleanupSignals) {
    struct sigaction Old{};
    sigaction(S, nullptr, &Old);
    if (Old.sa_handler == SIG_IGN)
      continue; // ignored on purpose by whoever started us
    struct sigaction New{};
    New.sa_handler = RemoveTemporaryOnSignal;
    sigemptyset(&New.sa_mask);
    sigaction(S, &New, nullptr);
  }
}

void ForgetTemporary() noexcept
{
  TSignalBlock Block;
  GHaveTemporary = 0;
}

std::string Reason(int AErrno)
{
  return std::generic_category().message(AErrno);
}

/// The file APath names once its symbolic links are followed, or APath when
/// it is none. A missing file ends the walk: that is where a create writes.
std::string FollowLinks(const std::string& APath)
{
  constexpr int MaxLinks = 40; // as the kernel allows for one path
  std::string Path = APath;
  for (int Links = 0;; ++Links) {
    struct stat St{};
    if (::lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode))
      return Path;
    if (Links == MaxLinks)
      throw EFCreateError(APath + ": cannot create: " + Reason(ELOOP));
    std::string Target(PATH_MAX, '\0');
    const ssize_t N = ::readlink(Path.c_str(), Target.data(), Target.size());
    if (N < 0)
      throw EFCreateError(APath + ": cannot create: " + Reason(errno));
    Target.resize(static_cast<std::size_t>(N));
    if (Target.starts_with('/')) {
      Path = Target;
    } else {
      const std::size_t Slash = Path.rfind('/');
      Path = (Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1)) + Target;
    }
  }
}

/// write() until every byte is out; errno on failure, 0 on success.
int WriteAll(int AFd, const char* AData, std::size_t ASize) noexcept
{
  while (ASize > 0) {
    const ssize_t N = ::write(AFd, AData, ASize);
    if (N < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    AData += N;
    ASize -= static_cast<std::size_t>(N);
  }
  return 0;
}

} // namespace

TZROutputFile::TZROutputFile(const std::string& APath)
{
  if (APath.empty() || APath == "-") {
    FFd = STDOUT_FILENO;
    FBuffer.resize(FileBlockSize);
    return;
  }
  FPath = APath;
  FTarget = FollowLinks(APath);
  const std::string& Target = FTarget;
  struct stat Old{};
  const bool Exists = ::stat(Target.c_str(), &Old) == 0;
  // A folder goes the rename's way, which refuses it at Commit.
  const bool Regular = Exists && S_ISREG(Old.st_mode);
  if ((Exists && !Regular && !S_ISDIR(Old.st_mode)) || (Regular && Old.st_nlink > 1) ||
      !OpenTemporary(Target, Regular ? &Old : nullptr))
    OpenInPlace(Target);
}

bool TZROutputFile::OpenTemporary(const std::string& ATarget, const struct stat* AOld)
{
  const std::size_t Slash = ATarget.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : ATarget.substr(0, Slash + 1);
  const std::string Base = Slash == std::string::npos ? ATarget : ATarget.substr(Slash + 1);
  if (Base.empty())
    throw EFCreateError(FPath + ": cannot create: " + Reason(EISDIR));
  std::string Temporary = Folder + "." + Base + ".XXXXXX";
  {
    TSignalBlock Block; // the handler must know the file as soon as it exists
    FFd = ::mkostemp(Temporary.data(), O_CLOEXEC);
    if (FFd < 0) {
      if (AOld)
        return false; // the folder takes no new file; the old one may still be written
      throw EFCreateError(FPath + ": cannot create: " + Reason(errno));
    }
    FOwnsFd = true;
    FTemporary = Temporary;
    WatchTemporary(FTemporary);
  }
  if (!AOld) {
    // mkstemp makes the file private; the result gets what a plain create gives.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    ::fchmod(FFd, 0666 & ~Mask);
  } else {
    // The new file replaces the old one only as an equal: same owner, group
    // and mode (chown first: it clears the set-id bits).
    struct stat New{};
    bool Same = ::fstat(FFd, &New) == 0;
    if (Same && (New.st_uid != AOld->st_uid || New.st_gid != AOld->st_gid))
      Same = ::fchown(FFd, AOld->st_uid, AOld->st_gid) == 0;
    Same = Same && ::fchmod(FFd, AOld->st_mode & 07777) == 0;
    if (!Same) {
      RemoveTemporary();
      return false;
    }
  }
  FBuffer.resize(FileBlockSize + FileBlockSize / 4);
  return true;
}

void TZROutputFile::OpenInPlace(const std::string& ATarget)
{
  // Not truncated before Commit, so that a failed command leaves it as it was.
  do
    FFd = ::open(ATarget.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  while (FFd < 0 && errno == EINTR);
  if (FFd < 0)
    throw EFCreateError(FPath + ": cannot create: " + Reason(errno));
  FOwnsFd = true;
  FBuffer.resize(FileBlockSize);
}

TZROutputFile::~TZROutputFile()
{
  if (!FCommitted)
    RemoveTemporary();
  CloseOwned();
}

void TZROutputFile::CloseOwned() noexcept
{
  if (FOwnsFd && FFd >= 0)
    ::close(FFd);
  FFd = -1;
  FOwnsFd = false;
}

void TZROutputFile::RemoveTemporary() noexcept
{
  if (FTemporary.empty())
    return;
  CloseOwned();
  ::unlink(FTemporary.c_str());
  ForgetTemporary();
  FTemporary.clear();
}

void TZROutputFile::FailWrite(int AErrno)
{
  RemoveTemporary();
  CloseOwned();
  throw EWriteError((FPath.empty() ? std::string("standard output") : FPath) + ": cannot write: " +
                    Reason(AErrno));
}

void TZROutputFile::WriteHeld()
{
  if (const int E = WriteAll(FFd, FBuffer.data(), FUsed))
    FailWrite(E);
  FUsed = 0;
}

void TZROutputFile::MakeRoom(std::size_t AMax)
{
  if (!FTemporary.empty() && FUsed > 0) {
    WriteHeld();
    if (FBuffer.size() >= AMax)
      return;
  }
  std::size_t Size = FBuffer.size();
  while (Size - FUsed < AMax)
    Size *= 2;
  FBuffer.resize(Size);
}

void TZROutputFile::Commit()
{
  if (FTemporary.empty()) {
    // Standard output, or the destination itself: a regular file loses its
    // old text now, and is synced like a renamed one.
    struct stat St{};
    const bool Regular = FOwnsFd && ::fstat(FFd, &St) == 0 && S_ISREG(St.st_mode);
    if (Regular && ::ftruncate(FFd, 0) != 0)
      FailWrite(errno);
    WriteHeld();
    if (Regular && ::fsync(FFd) != 0)
      FailWrite(errno);
    if (FOwnsFd) {
      const int E = ::close(FFd) == 0 ? 0 : errno;
      FFd = -1;
      FOwnsFd = false;
      if (E != 0)
        FailWrite(E);
    }
    FCommitted = true;
    return;
  }
  WriteHeld();
  // Synced before the rename: after a crash the destination holds the old
  // text or the whole new one.
  int E = ::fsync(FFd) == 0 ? 0 : errno;
  if (::close(FFd) != 0 && E == 0)
    E = errno;
  FFd = -1;
  FOwnsFd = false;
  if (E == 0 && ::rename(FTemporary.c_str(), FTarget.c_str()) != 0)
    E = errno;
  if (E == 0) {
    ForgetTemporary();
    FTemporary.clear();
    FCommitted = true;
    return;
  }
  ::unlink(FTemporary.c_str());
  ForgetTemporary();
  FTemporary.clear();
  throw EWriteError(FPath + ": cannot write: " + Reason(E));
}
