/*
 * Tests how the buffer classes save their data to files and load it back. A file holds the
 * buffer's bytes as they lie in memory, with no header or shape. A load reads exactly the buffer's
 * byte size and fails with EReadError on a short file, leaving the buffer as it was. A load into a
 * block shared with another owner gives the loader a block of its own, while a view without
 * ownership writes into the shared data. Saves replace a file through a renamed temporary, but
 * write in place where a rename would change the file's identity or owner. The BufferFile fixture
 * gives each test a fresh folder; TFileSizeLimit and AsUser set up failing writes and saves as
 * other users.
 */
#include "buffers/QDSimpleDataBuffer.h"
#include "BufferFixtures.h"

#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<Byte>;

// Returns every byte of the file. A missing file gives an empty result, because the stream fails
// at once.
TBytes ReadFile(const fs::path& APath)
{
  std::ifstream In(APath, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Truncates the file before writing, so the file ends up holding exactly ABytes.
void WriteFile(const fs::path& APath, const TBytes& ABytes)
{
  std::ofstream Out(APath, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
}

// Bytes counting up from AFirst, each cast to Byte. For example, Counting(3, 40) is 40, 41, 42.
TBytes Counting(std::size_t ASize, Byte AFirst = 1)
{
  TBytes R(ASize);
  for (std::size_t I = 0; I < ASize; ++I)
    R[I] = Byte(AFirst + I);
  return R;
}

// Copies GetByteSize bytes starting at ByteRead, which is the buffer's data as it lies in memory.
TBytes BytesOf(IQDDataBuffer& A)
{
  return TBytes(A.ByteRead(), A.ByteRead() + A.GetByteSize());
}

// Copies GetSize elements starting at Read.
std::vector<Real> Values(const TRef<IQDRealBuffer>& A)
{
  return std::vector<Real>(A->Read(), A->Read() + A->GetSize());
}

/// A folder of its own for every test, removed afterwards.
class BufferFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. A failure there
    // stops the test before it uses FDir.
    std::string Template = (fs::temp_directory_path() / "qdfile.XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr) << std::strerror(errno);
    FDir = Template;
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Path(const char* AName) const { return (FDir / AName).string(); }
  // The folder's file names, sorted, so tests can check for leftover temporary files with a plain
  // comparison.
  std::vector<std::string> Entries() const
  {
    std::vector<std::string> R;
    for (const fs::directory_entry& E : fs::directory_iterator(FDir))
      R.push_back(E.path().filename().string());
    std::sort(R.begin(), R.end());
    return R;
  }

  fs::path FDir;
};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TEST_F(BufferFile, RealBufferSavesItsDoublesAndNothingElse)
{
  Real Values2[2] = {1.0, -2.5};
  // The file must hold exactly 16 bytes, the two values' eight-byte representations back to back,
  // with no header.
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateData(Values2, 2);
  A->SaveToFile(Path("a.bin"));
  EXPECT_EQ(ReadFile(Path("a.bin")),
            (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
}

TEST_F(BufferFile, MatrixSavesItsValuesInStorageOrderWithoutTheShape)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(150, 2);
  for (Integer R = 0; R < 150; ++R)
    for (Integer C = 0; C < 2; ++C)
      M->SetItem(R, C, R * 10 + C);
  M->SaveToFile(Path("m.bin"));
  // 2400 = 150 rows × 2 columns × 8 bytes per value. No row or column count is written.
  EXPECT_EQ(fs::file_size(Path("m.bin")), 2400u);

  // Loading keeps the target's own 2 × 150 shape and only replaces the bytes.
  TRef<TQDRealMatrixBuffer> T = TQDRealMatrixBuffer::CreateSize(2, 150);
  T->LoadFromFile(Path("m.bin"));
  EXPECT_EQ(T->GetRows(), 2);
  EXPECT_EQ(T->GetCols(), 150);
  EXPECT_EQ(std::memcmp(T->Read(), M->Read(), 2400), 0);
  EXPECT_EQ(T->GetItem(1, 0), 750.0) << "element 150 of storage order is row 75, column 0";
}

TEST_F(BufferFile, EmptyBufferSavesAnEmptyFileAndLoadsFromAnyFile)
{
  TRef<TQDRealBuffer> Empty = TQDRealBuffer::Create();
  // A 24-byte file is there first, so the check below shows that saving an empty buffer truncates
  // it to zero bytes.
  WriteFile(Path("e.bin"), Counting(24));
  Empty->SaveToFile(Path("e.bin"));
  EXPECT_TRUE(fs::exists(Path("e.bin")));
  EXPECT_EQ(fs::file_size(Path("e.bin")), 0u) << "an existing file is replaced";
  WriteFile(Path("any.bin"), Counting(24));
  // An empty buffer reads zero bytes, so the contents of the file do not matter. A missing file
  // still raises EFOpenError.
  EXPECT_NO_THROW(Empty->LoadFromFile(Path("any.bin")));
  EXPECT_NO_THROW(Empty->LoadFromFile(Path("e.bin")));
  EXPECT_THROW(Empty->LoadFromFile(Path("missing.bin")), EFOpenError) << "the file is still opened";
}

TEST_F(BufferFile, LoadReadsTheFirstBytesOfALongerFile)
{
  WriteFile(Path("24.bin"), Counting(24));
  TRef<TQDRealBuffer> Two = TQDRealBuffer::CreateSize(2);
  // Two values need 16 bytes, so only the first 16 of the file's 24 are read.
  Two->LoadFromFile(Path("24.bin"));
  EXPECT_EQ(Two->GetSize(), 2u);
  EXPECT_EQ(BytesOf(*Two), Counting(16));
}

TEST_F(BufferFile, ShortFileIsAReadErrorAndLeavesTheBufferAsItWas)
{
  WriteFile(Path("24.bin"), Counting(24));
  Real Before[4] = {1, 2, 3, 4};
  // Four values need 32 bytes, but the file holds only 24.
  TRef<TQDRealBuffer> Four = TQDRealBuffer::CreateData(Before, 4);
  // The block is recorded so the test can show that a failed load neither replaced nor reallocated
  // it.
  TQDSmartBuffer* Block = BlockOf(Four);
  ExpectError<EReadError>([&] { Four->LoadFromFile(Path("24.bin")); }, "Stream read error");
  EXPECT_THAT(Values(Four), ::testing::ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(BlockOf(Four), Block);

  // Nor is a shared block given up for a load that fails.
  TRef<TQDRealBuffer> Shared = TQDRealBuffer::CreateCopy(Four);
  ExpectError<EReadError>([&] { Shared->LoadFromFile(Path("24.bin")); }, "Stream read error");
  EXPECT_EQ(BlockOf(Shared), Block);

  // A file that is no regular file and ends at once.
  ExpectError<EReadError>([&] { Four->LoadFromFile("/dev/null"); }, "Stream read error");
  EXPECT_THAT(Values(Four), ::testing::ElementsAre(1, 2, 3, 4));
}

TEST_F(BufferFile, LoadIntoASharedBufferGivesItABlockOfItsOwn)
{
  WriteFile(Path("16.bin"), Counting(16));
  Real Before[2] = {1, 2};
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateData(Before, 2);
  TRef<TQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  // B shared A's block. The load gives B a block of its own and leaves A's values untouched.
  B->LoadFromFile(Path("16.bin"));
  EXPECT_NE(BlockOf(A), BlockOf(B));
  EXPECT_EQ(BytesOf(*B), Counting(16));
  EXPECT_THAT(Values(A), ::testing::ElementsAre(1, 2));
}

TEST_F(BufferFile, LoadKeepsTheBlockItReadInto)
{
  // Large enough to come from the process pool's chains, where a block made
  // and given back again would be seen.
  constexpr Cardinal Size = 1u << 16;
  WriteFile(Path("big.bin"), Counting(Size));
  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateSize(Size);
  std::memset(A->Write(), 7, Size);
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateCopy(A);
  // Empties the pool's free blocks, so any free block found in the chain afterwards must have come
  // from the load.
  SmartBufferManager().ReleaseMemory();
  B->LoadFromFile(Path("big.bin"));
  EXPECT_EQ(BytesOf(*B), Counting(Size));
  // No chain, or a chain with no free blocks, means the load made no second block that it later
  // gave back.
  const std::optional<TQDChainInfo> Chain = SmartBufferManager().FindChain(Size);
  EXPECT_TRUE(!Chain || Chain->FreeBlocks == 0)
      << "one block was made for the load and B holds it: no staging copy, no clone";
  // A's copy of the shared block still holds the 7s.
  EXPECT_EQ(A->GetItem(Size - 1), 7);
}

TEST_F(BufferFile, LoadIntoABufferWithoutOwnershipWritesTheSharedData)
{
  WriteFile(Path("16.bin"), Counting(16));
  TRef<TQDBlockBuffer> Owner = TQDBlockBuffer::CreateSize(16);
  TRef<TQDBlockBuffer> Viewer = TQDBlockBuffer::CreateCopy(Owner);
  // After this call Viewer no longer owns the shared block, so its load writes into the block
  // Owner holds.
  Viewer->RemoveOwnerShip();
  Viewer->LoadFromFile(Path("16.bin"));
  EXPECT_EQ(BlockOf(Viewer), BlockOf(Owner)) << "as ByteWrite: no copy while one owner remains";
  EXPECT_EQ(BytesOf(*Owner), Counting(16));

  // And an owner whose block others view without owning it writes in place too.
  WriteFile(Path("16b.bin"), Counting(16, 40));
  Owner->LoadFromFile(Path("16b.bin"));
  EXPECT_EQ(BlockOf(Viewer), BlockOf(Owner));
  EXPECT_EQ(BytesOf(*Viewer), Counting(16, 40));
}

TEST_F(BufferFile, SaveMakesNoCopyOfASharedBlock)
{
  Real Before[2] = {1, 2};
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateData(Before, 2);
  TRef<TQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  B->SaveToFile(Path("b.bin"));
  EXPECT_EQ(BlockOf(A), BlockOf(B));
}

// ---------------------------------------------------------------------------
// Every buffer class round-trips
// ---------------------------------------------------------------------------

struct TKindCase
{
  const char* Name;
  /// A buffer of the kind holding ABytes (whose size suits the kind).
  std::function<TRef<IQDDataBuffer>(const TBytes& ABytes)> Make;
  std::size_t ByteSize;
};

template <class T>
TRef<IQDDataBuffer> Filled(TRef<T> ABuffer, const TBytes& ABytes)
{
  // ABytes must not be longer than the buffer's byte size, since the copy is not checked.
  std::memcpy(ABuffer->ByteWrite(), ABytes.data(), ABytes.size());
  return ABuffer;
}

class BufferFileKinds : public BufferFile, public ::testing::WithParamInterface<TKindCase> {};

TEST_P(BufferFileKinds, RoundTrip)
{
  const TKindCase& P = GetParam();
  // A counts up from 1 and B from 100, so a load that left B unchanged would fail the IsEqual
  // check.
  TRef<IQDDataBuffer> A = P.Make(Counting(P.ByteSize, 1));
  TRef<IQDDataBuffer> B = P.Make(Counting(P.ByteSize, 100));
  A->SaveToFile(Path("k.bin"));
  EXPECT_EQ(ReadFile(Path("k.bin")), Counting(P.ByteSize, 1)) << "the data as it lies in memory";
  B->LoadFromFile(Path("k.bin"));
  EXPECT_TRUE(B->IsEqual(A));
  EXPECT_EQ(B->GetByteSize(), P.ByteSize);
  EXPECT_EQ(Entries(), std::vector<std::string>{"k.bin"}) << "no temporary file left";
}

TEST_P(BufferFileKinds, LoadIntoASharedBufferLeavesTheOtherOwnerAlone)
{
  const TKindCase& P = GetParam();
  WriteFile(Path("k.bin"), Counting(P.ByteSize, 100));
  TRef<IQDDataBuffer> A = P.Make(Counting(P.ByteSize, 1));
  // MakeCopy shares A's block, and the load then has to separate B from it.
  TRef<IQDDataBuffer> B = Cast<IQDDataBuffer>(A->MakeCopy());
  B->LoadFromFile(Path("k.bin"));
  EXPECT_EQ(BytesOf(*A), Counting(P.ByteSize, 1));
  EXPECT_EQ(BytesOf(*B), Counting(P.ByteSize, 100));
  EXPECT_NE(BlockOf(B), BlockOf(A));
  // B's read pointer must follow the load onto its new block rather than stay on the old one.
  EXPECT_EQ(B->ByteRead(), BlockOf(B)->GetRawData()) << "B reads its own block";

  // A's block goes back and is handed out again.
  A.Reset();
  // A's released block may be handed to Reuse and filled with 50s. B must not see those bytes,
  // which it would if it still read A's old block.
  TRef<IQDDataBuffer> Reuse = P.Make(Counting(P.ByteSize, 50));
  EXPECT_EQ(BytesOf(*B), Counting(P.ByteSize, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, BufferFileKinds,
    ::testing::Values(
        TKindCase{"Real", [](const TBytes& B) { return Filled(TQDRealBuffer::CreateSize(3), B); }, 24},
        TKindCase{"RealMatrix", [](const TBytes& B) { return Filled(TQDRealMatrixBuffer::CreateSize(3, 2), B); }, 48},
        TKindCase{"Integer", [](const TBytes& B) { return Filled(TQDIntegerBuffer::CreateSize(5), B); }, 20},
        TKindCase{"Complex", [](const TBytes& B) { return Filled(TQDComplexBuffer::CreateSize(2), B); }, 32},
        TKindCase{"Block", [](const TBytes& B) { return Filled(TQDBlockBuffer::CreateSize(7), B); }, 7},
        TKindCase{"Memory", [](const TBytes& B) { return Filled(TQDMemoryBuffer::CreateSize(9), B); }, 9},
        TKindCase{"Generic",
                  [](const TBytes& B) {
                    TRef<IQDDataBuffer> Own = Filled(TQDMemoryBuffer::CreateSize(Cardinal(B.size())), B);
                    return TRef<IQDDataBuffer>(TQDGenericBuffer::CreateUniversal(Own));
                  },
                  11}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TEST_F(BufferFile, FileThatCannotBeCreatedOrOpened)
{
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateSize(2);
  const std::string NoFolder = Path("missing/a.bin");
  // The parent folder is missing, so creating the file fails with ENOENT, and the message quotes
  // the path and the system's text.
  ExpectError<EFCreateError>([&] { A->SaveToFile(NoFolder); },
                             "Cannot create file \"" + NoFolder + "\". No such file or directory");
  ExpectError<EFOpenError>([&] { A->LoadFromFile(NoFolder); },
                           "Cannot open file \"" + NoFolder + "\". No such file or directory");
  // A folder is neither created over nor read (whoever runs the test).
  const std::string Folder = FDir.string();
  // A folder path fails with "Is a directory" for both the save and the load.
  ExpectError<EFCreateError>([&] { A->SaveToFile(Folder); },
                             "Cannot create file \"" + Folder + "\". Is a directory");
  ExpectError<EFOpenError>([&] { A->LoadFromFile(Folder); },
                           "Cannot open file \"" + Folder + "\". Is a directory");
  // No failed call may leave a file in the folder.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(BufferFile, FullDeviceIsAWriteError)
{
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateSize(2);
  // /dev/full accepts the open but fails every write, so the error comes from writing, not from
  // creating.
  ExpectError<EWriteError>([&] { A->SaveToFile("/dev/full"); }, "Stream write error");
}

/// Lets a process write files of at most ALimit bytes for the fixture's life:
/// a write beyond fails with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit
{
public:
  explicit TFileSizeLimit(rlim_t ALimit)
  {
    // SIGXFSZ is ignored, so a write past the limit returns EFBIG instead of ending the test
    // process. The old handler and the old limit are saved for the destructor.
    FSignal = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FSaved);
    rlimit Limit = FSaved;
    // Only the soft limit changes; the hard limit stays as it was.
    Limit.rlim_cur = ALimit;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
  }
  // Restores the limit first and then the signal handler, the reverse of the order in the
  // constructor.
  ~TFileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &FSaved);
    std::signal(SIGXFSZ, FSignal);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit FSaved{};
  void (*FSignal)(int) = SIG_DFL;
};

TEST_F(BufferFile, SaveThatFailsMidwayKeepsTheOldFileAndLeavesNoTemporary)
{
  WriteFile(Path("old.bin"), Counting(16));
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(150, 2);
  // 2400 bytes must be written, which is more than the 1000-byte limit below allows.
  std::memset(M->Write(), 0x55, 2400);
  {
    // The inner block ends the limit before the successful save that follows.
    TFileSizeLimit Limit(1000); // the first 1000 bytes go out, then the disk is "full"
    ExpectError<EWriteError>([&] { M->SaveToFile(Path("old.bin")); }, "Stream write error");
  }
  // The failed save must leave the old 16 bytes, and no partly written temporary file may remain
  // in the folder.
  EXPECT_EQ(ReadFile(Path("old.bin")), Counting(16));
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.bin"});

  // The same save succeeds once the limit is gone.
  M->SaveToFile(Path("old.bin"));
  EXPECT_EQ(fs::file_size(Path("old.bin")), 2400u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"old.bin"});
}

TEST_F(BufferFile, ReplacedFileKeepsItsPermissionsAndItsLink)
{
  WriteFile(Path("data.bin"), Counting(3));
  ASSERT_EQ(::chmod(Path("data.bin").c_str(), 0640), 0);
  fs::create_symlink("data.bin", Path("link.bin"));
  // The save goes through the link and must write to data.bin, not replace the link.
  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateData("xyz!", 4);
  A->SaveToFile(Path("link.bin"));
  EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
  EXPECT_EQ(ReadFile(Path("data.bin")), (TBytes{'x', 'y', 'z', '!'}));
  struct stat Info;
  ASSERT_EQ(::stat(Path("data.bin").c_str(), &Info), 0);
  // The replacement must keep the target's 0640 mode instead of taking default permissions.
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data.bin", "link.bin"}));
}

// Where replacing the file by a renamed new one would not keep it the same
// file, the save writes into the file itself. Which way a save went shows in
// the inode: a rename brings a new one.

struct stat StatOf(const std::string& APath)
{
  // On failure the EXPECT records errno's text and a zeroed stat is returned.
  struct stat Info{};
  EXPECT_EQ(::stat(APath.c_str(), &Info), 0) << APath << ": " << std::strerror(errno);
  return Info;
}

TEST_F(BufferFile, HardLinkedFileIsWrittenInPlaceSoEveryNameSeesTheNewBytes)
{
  WriteFile(Path("data.bin"), Counting(3));
  ASSERT_EQ(::chmod(Path("data.bin").c_str(), 0604), 0);
  // A second name for the same inode. A rename would give data.bin a new inode and leave other.bin
  // on the old bytes.
  fs::create_hard_link(Path("data.bin"), Path("other.bin"));
  const ino_t Inode = StatOf(Path("data.bin")).st_ino;
  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateData("new!", 4);
  A->SaveToFile(Path("data.bin"));
  EXPECT_EQ(ReadFile(Path("other.bin")), (TBytes{'n', 'e', 'w', '!'}));
  const struct stat After = StatOf(Path("data.bin"));
  EXPECT_EQ(After.st_ino, Inode);
  // Both names must still share the inode, so the link count stays at 2.
  EXPECT_EQ(After.st_nlink, 2u);
  EXPECT_EQ(After.st_mode & 07777, 0604u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data.bin", "other.bin"})) << "no temporary left";
}

/// Runs AAction in a forked child as user AUid, group AGid (the caller must be
/// root). Returns the message of what the child raised, empty when it raised
/// nothing.
std::string AsUser(uid_t AUid, gid_t AGid, const std::function<void()>& AAction)
{
  int Pipe[2];
  // The pipe carries the child's message back to the parent. A failure to create it is reported as
  // the message itself.
  if (::pipe(Pipe) != 0)
    return std::string("pipe: ") + std::strerror(errno);
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::close(Pipe[0]);
    std::string Message;
    // Drops supplementary groups and sets the group before the user, because once the user id is
    // no longer root the process can no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(AGid) != 0 || ::setuid(AUid) != 0) {
      Message = std::string("cannot change user: ") + std::strerror(errno);
    } else {
      try {
        AAction();
      } catch (const std::exception& E) {
        // Only exceptions derived from std::exception are reported, through their what() text.
        Message = E.what();
      }
    }
    // _exit ends the child without running the test framework's exit handlers. The status is 0
    // only when the whole message was written.
    const ssize_t Written = ::write(Pipe[1], Message.data(), Message.size());
    ::_exit(Written == ssize_t(Message.size()) ? 0 : 1);
  }
  ::close(Pipe[1]);
  std::string Message;
  char Chunk[256];
  // The parent closed its copy of the write end, so read returns 0 once the child exits and the
  // loop ends.
  for (ssize_t N; (N = ::read(Pipe[0], Chunk, sizeof(Chunk))) > 0;)
    Message.append(Chunk, std::size_t(N));
  ::close(Pipe[0]);
  int Status = 0;
  // A failed fork also lands here: both pipe ends are closed, the read ends at once, and the child
  // is reported as not finished.
  if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return "the child did not finish";
  return Message;
}

// Two user ids, distinct from each other and from root.
constexpr uid_t Saver = 65534;    // the user who saves
constexpr uid_t Stranger = 65533; // another user

struct TOtherUserCase
{
  const char* Name;
  friend void PrintTo(const TOtherUserCase& C, std::ostream* O) { *O << C.Name; }
  mode_t FolderMode; // root's folder
  // The same number is used for the file's user and group.
  uid_t FileOwner;   // and the file's group, of the same number
  mode_t FileMode;
  // Whether the save must write into the existing inode rather than rename a new file over it.
  bool InPlace;
};

class SaveAsAnotherUser : public BufferFile, public ::testing::WithParamInterface<TOtherUserCase> {};

TEST_P(SaveAsAnotherUser, KeepsTheFileItsOwnerAndItsPermissions)
{
  // chown and switching users need root, so the test is skipped otherwise.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to save as other users";
  const TOtherUserCase& C = GetParam();
  // mkdtemp creates the folder accessible to its owner only. 0755 lets the saver reach the shared
  // folder.
  ASSERT_EQ(::chmod(FDir.c_str(), 0755), 0); // the other user may pass
  const std::string Folder = Path("shared");
  ASSERT_EQ(::mkdir(Folder.c_str(), 0700), 0);
  // Set with chmod after mkdir, because the umask may reduce the mode given to mkdir.
  ASSERT_EQ(::chmod(Folder.c_str(), C.FolderMode), 0);
  const std::string File = Folder + "/data.bin";
  WriteFile(File, Counting(8));
  ASSERT_EQ(::chown(File.c_str(), C.FileOwner, C.FileOwner), 0);
  ASSERT_EQ(::chmod(File.c_str(), C.FileMode), 0);
  const ino_t Inode = StatOf(File).st_ino;

  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateData("saved", 5);
  // An empty result means the child's save raised nothing.
  EXPECT_EQ(AsUser(Saver, Saver, [&] { A->SaveToFile(File); }), "");
  EXPECT_EQ(ReadFile(File), (TBytes{'s', 'a', 'v', 'e', 'd'}));
  const struct stat After = StatOf(File);
  // The inode shows whether the save wrote in place or renamed a new file over the old one.
  EXPECT_EQ(After.st_ino == Inode, C.InPlace) << "in place keeps the inode, a rename brings a new one";
  EXPECT_EQ(After.st_uid, C.FileOwner);
  EXPECT_EQ(After.st_gid, C.FileOwner);
  EXPECT_EQ(After.st_mode & 07777, C.FileMode);
  // The folder must hold only data.bin afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1) << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SaveAsAnotherUser,
    ::testing::Values(
        // Root's folder, a file anyone may write.
        TOtherUserCase{"FolderNotWritable", 0755, 0, 0666, true},
        // Another user's file in a folder like /tmp: the rename is refused.
        TOtherUserCase{"OthersFileInAStickyFolder", 01777, Stranger, 0666, true},
        // The rename would work, but the file would become the saver's.
        TOtherUserCase{"OthersFileInAWritableFolder", 0777, Stranger, 0666, true},
        // The saver's own file: the atomic replacement, permissions kept.
        TOtherUserCase{"OwnFile", 0777, Saver, 0640, false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(BufferFile, DanglingLinkCreatesTheFileItNames)
{
  // The link points to a file that does not exist yet. The save must create target.bin and keep
  // link.bin as a link.
  fs::create_symlink("target.bin", Path("link.bin"));
  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateData("ab", 2);
  A->SaveToFile(Path("link.bin"));
  EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
  EXPECT_EQ(ReadFile(Path("target.bin")), (TBytes{'a', 'b'}));
}

TEST_F(BufferFile, NameWithoutAFolderIsInTheWorkingFolder)
{
  const fs::path Before = fs::current_path();
  // A bare name resolves against the working folder, so the file lands in FDir. The previous
  // working folder is restored before the checks.
  fs::current_path(FDir);
  TRef<TQDBlockBuffer> A = TQDBlockBuffer::CreateData("ab", 2);
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateSize(2);
  A->SaveToFile("plain.bin");
  B->LoadFromFile("plain.bin");
  fs::current_path(Before);
  EXPECT_TRUE(B->IsEqual(A));
  EXPECT_EQ(Entries(), std::vector<std::string>{"plain.bin"});
}

} // namespace
