#include "tools/ZROutputFile.h"

#include "ToolFixtures.h"
#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>

using namespace ToolFixtures;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

namespace {

class OutputFile : public ::testing::Test
{
protected:
  std::string Out() const { return (FFolder / "out.txt").string(); }

  TTempFolder FFolder;
};

TEST_F(OutputFile, TextAppearsOnlyOnCommit)
{
  {
    TZROutputFile F(Out());
    F.Append("1\n");
    // Until Commit only a hidden temporary file beside the destination exists.
    const auto During = FFolder.Entries();
    ASSERT_THAT(During, SizeIs(1));
    EXPECT_THAT(*During.begin(), MatchesRegex("\\.out\\.txt\\.......")) << *During.begin();
    F.Append('2');
    F.Commit();
  }
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
  EXPECT_EQ(ReadFile(Out()), "1\n2");
}

TEST_F(OutputFile, WithoutCommitNothingIsLeftAndTheOldFileStays)
{
  WriteFile(Out(), "old");
  {
    TZROutputFile F(Out());
    F.Append(std::string(3 << 20, 'x')); // past one block: written out already
  }
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
  EXPECT_EQ(ReadFile(Out()), "old");
}

TEST_F(OutputFile, CommitReplacesTheOldFile)
{
  WriteFile(Out(), "old");
  {
    TZROutputFile F(Out());
    F.Append("new");
    F.Commit();
  }
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
  EXPECT_EQ(ReadFile(Out()), "new");
}

TEST_F(OutputFile, ManyBlocksArriveWhole)
{
  std::string Want;
  {
    TZROutputFile F(Out());
    for (long long I = 0; Want.size() < (5u << 20); ++I) {
      const std::string Line = std::to_string(I * 7919) + "\n";
      if (I % 3 == 0) {
        char* P = F.Space(Line.size() + 10);
        Line.copy(P, Line.size());
        F.Advance(Line.size());
      } else {
        F.Append(Line);
      }
      Want += Line;
    }
    F.Commit();
  }
  EXPECT_EQ(ReadFile(Out()), Want);
}

TEST_F(OutputFile, ResultIsReadableLikeAPlainNewFile)
{
  const mode_t Mask = umask(022);
  {
    TZROutputFile F(Out());
    F.Commit();
  }
  umask(Mask);
  struct stat St{};
  ASSERT_EQ(stat(Out().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
}

TEST_F(OutputFile, MissingFolderCannotBeCreated)
{
  const std::string Path = (FFolder / "none" / "out.txt").string();
  try {
    TZROutputFile F(Path);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& E) {
    EXPECT_EQ(E.Message(), Path + ": cannot create: No such file or directory");
  }
  EXPECT_THAT(FFolder.Entries(), ::testing::IsEmpty());
}

TEST_F(OutputFile, FolderAsDestinationFailsAtCommitAndLeavesNothing)
{
  const std::string Path = (FFolder / "sub").string();
  fs::create_directory(Path);
  try {
    TZROutputFile F(Path);
    F.Append("x");
    F.Commit();
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& E) {
    EXPECT_EQ(E.Message(), Path + ": cannot write: Is a directory");
  }
  EXPECT_THAT(FFolder.Entries(), UnorderedElementsAre("sub"));
}


// ---------------------------------------------------------------------------
// What the destination is
// ---------------------------------------------------------------------------

/// What a destination looks like: its kind and mode, and its text when it is
/// a file ("" otherwise).
struct TShape
{
  char Kind = '-'; // '-' file, 'l' link, 'p' FIFO, '?' missing
  unsigned Mode = 0;
  unsigned Links = 0;
  std::string Text;
  friend bool operator==(const TShape&, const TShape&) = default;
  friend std::ostream& operator<<(std::ostream& AOut, const TShape& AShape)
  {
    return AOut << AShape.Kind << " mode " << std::oct << AShape.Mode << std::dec << " links " << AShape.Links
                << " '" << AShape.Text << "'";
  }
};

TShape ShapeOf(const fs::path& APath)
{
  struct stat St{};
  if (lstat(APath.c_str(), &St) != 0)
    return {'?', 0, 0, ""};
  TShape S;
  S.Kind = S_ISLNK(St.st_mode) ? 'l' : S_ISFIFO(St.st_mode) ? 'p' : S_ISREG(St.st_mode) ? '-' : 'x';
  S.Mode = S_ISLNK(St.st_mode) ? 0 : St.st_mode & 07777;
  S.Links = S_ISREG(St.st_mode) ? static_cast<unsigned>(St.st_nlink) : 0;
  S.Text = S_ISREG(St.st_mode) ? ReadFile(APath) : "";
  return S;
}

struct TDestinationCase
{
  const char* Name;
  /// Makes the destination "out.txt" (and whatever it needs) in AFolder.
  std::function<void(const fs::path& AFolder)> Make;
  /// Every name the folder holds afterwards, and its shape; "new" is the
  /// text written.
  std::map<std::string, TShape> After;
  std::map<std::string, TShape> Before; // the same without Commit
};
void PrintTo(const TDestinationCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OutputDestination : public OutputFile, public ::testing::WithParamInterface<TDestinationCase>
{
protected:
  std::map<std::string, TShape> Shapes() const
  {
    std::map<std::string, TShape> M;
    for (const std::string& N : FFolder.Entries())
      M[N] = ShapeOf(FFolder / N);
    return M;
  }
};

// The text reaches the file the name stands for, and the name keeps standing
// for it: links stay links, a second hard link sees the new text, the mode
// stays. Without Commit everything is as it was. Two umasks show any mode
// taken from the umask instead of from the old file.
TEST_P(OutputDestination, ReceivesTheTextAndKeepsItsShape)
{
  const TDestinationCase C = GetParam();
  for (mode_t Mask : {022, 077}) {
    const mode_t Old = umask(Mask);
    for (bool Commit : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (Commit ? "committed" : "not committed") << ", umask 0" << std::oct << Mask);
      for (const std::string& N : FFolder.Entries())
        fs::remove(FFolder / N);
      C.Make(FFolder.Path());
      {
        TZROutputFile F(Out());
        F.Append("new");
        if (Commit)
          F.Commit();
      }
      // Mode 0 in a case stands for what a plain create gives.
      std::map<std::string, TShape> Want = Commit ? C.After : C.Before;
      for (auto& [Name, Shape] : Want)
        if (Shape.Kind == '-' && Shape.Mode == 0)
          Shape.Mode = 0666 & ~Mask;
      EXPECT_EQ(Shapes(), Want);
    }
    umask(Old);
  }
}

const TShape OldFile{'-', 0640, 1, "old"};
const TShape NewFile{'-', 0640, 1, "new"};
const TShape Link{'l', 0, 0, ""};

void Put(const fs::path& APath, const std::string& AText, mode_t AMode)
{
  WriteFile(APath, AText);
  chmod(APath.c_str(), AMode);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutputDestination,
    ::testing::Values(
        TDestinationCase{"PrivateFileStaysPrivate",
                         [](const fs::path& F) { Put(F / "out.txt", "old", 0600); },
                         {{"out.txt", {'-', 0600, 1, "new"}}},
                         {{"out.txt", {'-', 0600, 1, "old"}}}},
        TDestinationCase{"ReadableFileStaysReadable",
                         [](const fs::path& F) { Put(F / "out.txt", "old", 0644); },
                         {{"out.txt", {'-', 0644, 1, "new"}}},
                         {{"out.txt", {'-', 0644, 1, "old"}}}},
        TDestinationCase{"LinkToAFile",
                         [](const fs::path& F) {
                           Put(F / "target.txt", "old", 0640);
                           fs::create_symlink("target.txt", F / "out.txt");
                         },
                         {{"out.txt", Link}, {"target.txt", NewFile}},
                         {{"out.txt", Link}, {"target.txt", OldFile}}},
        TDestinationCase{"LinkToAMissingFile",
                         [](const fs::path& F) { fs::create_symlink("target.txt", F / "out.txt"); },
                         {{"out.txt", Link}, {"target.txt", {'-', 0, 1, "new"}}},
                         {{"out.txt", Link}}},
        TDestinationCase{"HardLinkedFile",
                         [](const fs::path& F) {
                           Put(F / "out.txt", "old", 0640);
                           fs::create_hard_link(F / "out.txt", F / "other.txt");
                         },
                         {{"out.txt", {'-', 0640, 2, "new"}}, {"other.txt", {'-', 0640, 2, "new"}}},
                         {{"out.txt", {'-', 0640, 2, "old"}}, {"other.txt", {'-', 0640, 2, "old"}}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(OutputFile, ChainOfLinksReachesTheFileAtItsEnd)
{
  fs::create_directory(FFolder / "sub");
  WriteFile(FFolder / "sub" / "target.txt", "old");
  fs::create_symlink("target.txt", FFolder / "sub" / "inner");
  fs::create_symlink(FFolder / "sub" / "inner", FFolder / "middle");
  fs::create_symlink("middle", Out());
  {
    TZROutputFile F(Out());
    F.Append("new");
    F.Commit();
  }
  EXPECT_EQ(ReadFile(FFolder / "sub" / "target.txt"), "new");
  EXPECT_THAT(FFolder.Entries(), UnorderedElementsAre("middle", "out.txt", "sub"));
  EXPECT_EQ(ShapeOf(FFolder / "sub" / "inner").Kind, 'l');
}

TEST_F(OutputFile, LoopOfLinksCannotBeCreated)
{
  fs::create_symlink("b", FFolder / "a");
  fs::create_symlink("a", FFolder / "b");
  const std::string Path = (FFolder / "a").string();
  try {
    TZROutputFile F(Path);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& E) {
    EXPECT_EQ(E.Message(), Path + ": cannot create: Too many levels of symbolic links");
  }
}

// A FIFO is written into, and only at Commit: its reader sees the whole text
// then, and nothing at all from an output that was not committed.
TEST_F(OutputFile, FifoReceivesTheTextAtCommit)
{
  ASSERT_EQ(mkfifo(Out().c_str(), 0600), 0);
  // Non-blocking, so that the writer's open finds a reader and a replaced
  // FIFO reads as empty instead of waiting.
  const int Reader = open(Out().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  auto ReadAvailable = [Reader] {
    std::string Got;
    char Buf[256];
    for (ssize_t N; (N = read(Reader, Buf, sizeof Buf)) > 0;)
      Got.append(Buf, static_cast<std::size_t>(N));
    return Got;
  };
  {
    TZROutputFile F(Out());
    F.Append("dropped");
  }
  EXPECT_EQ(ReadAvailable(), "");
  {
    TZROutputFile F(Out());
    F.Append("1\n");
    EXPECT_EQ(ReadAvailable(), "");
    F.Append("2\n");
    F.Commit();
  }
  EXPECT_EQ(ReadAvailable(), "1\n2\n");
  close(Reader);
  EXPECT_EQ(ShapeOf(Out()).Kind, 'p');
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
}

// A file someone else owns keeps its owner and group; only root can set up
// such a file (and only root could give a new file another owner).
TEST_F(OutputFile, OwnerAndGroupAreKept)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make a file another user owns";
  WriteFile(Out(), "old");
  ASSERT_EQ(chown(Out().c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(Out().c_str(), 0640), 0);
  {
    TZROutputFile F(Out());
    F.Append("new");
    F.Commit();
  }
  struct stat St{};
  ASSERT_EQ(stat(Out().c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, 4321u);
  EXPECT_EQ(St.st_gid, 8765u);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(Out()), "new");
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
}

// A writable file in a folder that takes no new file is written in place
// (root writes into any folder, so this needs another user).
TEST_F(OutputFile, FileInAReadOnlyFolderIsWrittenInPlace)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "root may create files in any folder";
  WriteFile(Out(), "old");
  ASSERT_EQ(chmod(Out().c_str(), 0666), 0);
  ASSERT_EQ(chmod(FFolder.Path().c_str(), 0555), 0);
  {
    TZROutputFile F(Out());
    F.Append("x");
  }
  EXPECT_EQ(ReadFile(Out()), "old");
  {
    TZROutputFile F(Out());
    F.Append("new");
    F.Commit();
  }
  chmod(FFolder.Path().c_str(), 0755);
  EXPECT_EQ(ReadFile(Out()), "new");
  EXPECT_THAT(FFolder.Entries(), ElementsAre("out.txt"));
}

} // namespace
