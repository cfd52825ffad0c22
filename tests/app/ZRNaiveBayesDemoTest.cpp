// The program itself, run as a user runs it, without a display: --output and
// --screenshot write image files, in the format their extension names, that
// decode to the Run's picture; --help explains; a bad argument ends with a
// message and status 2, a file that cannot be written with its reason and
// status 1.
#include "app/Unit1.h"

#include "AppFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <vector>

using namespace AppFixtures;
using ::testing::HasSubstr;

namespace {

// Outcome of one run of the program. ExitCode stays -1 when the process timed out, crashed or
// could not start, and Err then holds Qt's reason instead of the program's output.
struct TResult
{
  int ExitCode = -1;
  std::string Out, Err;
};

/// Runs AProgram with AArgs in an environment without any display.
TResult RunProgram(const QString& AProgram, const QStringList& AArgs)
{
  QProcess P;
  // Starts from the caller's environment and removes the variables through which Qt could find a
  // display and the loader could find extra libraries, so each run sees the same headless setup
  // whatever shell starts the tests.
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH"})
    Env.remove(QString::fromLatin1(Name));
  P.setProcessEnvironment(Env);
  P.start(AProgram, AArgs);
  TResult R;
  // Waits up to 120000 ms, two minutes. A timeout or crash returns early with ExitCode -1, so
  // every ASSERT_EQ(R.ExitCode, 0) fails and prints Err.
  if (!P.waitForFinished(120000) || P.exitStatus() != QProcess::NormalExit) {
    R.Err = "the program did not finish normally: " + P.errorString().toStdString();
    return R;
  }
  // Both streams are read only after the process has ended, so they are complete.
  R.ExitCode = P.exitCode();
  R.Out = P.readAllStandardOutput().toStdString();
  R.Err = P.readAllStandardError().toStdString();
  return R;
}

// Path of the demo program, taken from the DEMO_PROGRAM macro.
const QString Program = QStringLiteral(DEMO_PROGRAM);

/// The picture of one Run in this process after seeding with ASeed.
QImage PictureOfSeed(std::uint64_t ASeed)
{
  // Runs the same form inside this process to get a reference picture. Seeding the random source
  // before the click makes the picture depend only on ASeed, so it can be compared with the file
  // that a program run wrote for the same --seed.
  TForm1 F;
  SetRandSeed(ASeed);
  F.Button1Click(&F);
  // copy() detaches the picture from the form's bitmap, which is destroyed together with F on
  // return.
  return F.Image1->Bitmap().copy();
}

class DemoProgram : public ::testing::Test
{
protected:
  // Joins AName onto the fixture's temporary folder. The folder is deleted with the fixture, so
  // one test's files never reach another test.
  QString File(const char* AName) const { return Dir.filePath(QString::fromLatin1(AName)); }
  QTemporaryDir Dir;
};

TEST_F(DemoProgram, OutputWritesTheRunsPictureAsPng)
{
  ASSERT_TRUE(Dir.isValid());
  const QString Png = File("map.png");
  const TResult R = RunProgram(Program, {"--output", Png, "--seed", "11"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  // Standard output must name the written file by its absolute path.
  EXPECT_THAT(R.Out, HasSubstr(QFileInfo(Png).absoluteFilePath().toStdString())) << "says where";
  QImage Map;
  ASSERT_TRUE(Map.load(Png, "PNG"));
  ASSERT_EQ(Map.size(), QSize(500, 500));
  // The decoded PNG may use a different pixel format. Converting to RGB32 makes the comparisons
  // below compare pixel values rather than formats.
  Map = Map.convertToFormat(QImage::Format_RGB32);
  // CompareWithReference gives an empty string when the picture matches the clusters of the
  // seed-11 run, and a description of the difference otherwise.
  EXPECT_EQ(CompareWithReference(Map, ClustersOfRun(11)), "");
  EXPECT_EQ(Map, PictureOfSeed(11)) << "the same seed, the same picture";
}

TEST_F(DemoProgram, DifferentSeedsWriteDifferentPictures)
{
  ASSERT_TRUE(Dir.isValid());
  // Both spellings are used here, "--seed=N" as well as "--seed N" elsewhere. Seeds 1 and 2 must
  // differ in at least one pixel.
  ASSERT_EQ(RunProgram(Program, {"--seed=1", "--output", File("a.png")}).ExitCode, 0);
  ASSERT_EQ(RunProgram(Program, {"--seed=2", "--output", File("b.png")}).ExitCode, 0);
  const QImage A(File("a.png")), B(File("b.png"));
  ASSERT_FALSE(A.isNull());
  ASSERT_FALSE(B.isNull());
  EXPECT_NE(A.convertToFormat(QImage::Format_RGB32), B.convertToFormat(QImage::Format_RGB32));
}

TEST_F(DemoProgram, ScreenshotIsTheWholeWindowWithThePicture)
{
  ASSERT_TRUE(Dir.isValid());
  const QString Png = File("window.png");
  const TResult R = RunProgram(Program, {"--screenshot", Png, "--seed", "4"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  QImage Shot;
  ASSERT_TRUE(Shot.load(Png, "PNG"));
  // The screenshot covers the whole client area of the window, not just the 500 × 500 picture.
  EXPECT_EQ(Shot.size(), QSize(TForm1::ClientWidth, TForm1::ClientHeight));
  // The picture sits at offset (8, 40) inside the window. Cutting that 500 × 500 region out of the
  // screenshot must give the same pixels as the in-process run with seed 4.
  EXPECT_EQ(Shot.copy(8, 40, 500, 500).convertToFormat(QImage::Format_RGB32), PictureOfSeed(4));
}

TEST_F(DemoProgram, HelpExplainsBothModes)
{
  const TResult R = RunProgram(Program, {"--help"});
  EXPECT_EQ(R.ExitCode, 0);
  // Each mode's option must appear together with its argument placeholder.
  for (const char* Word : {"--output FILE", "--seed N", "--screenshot FILE"})
    EXPECT_THAT(R.Out, HasSubstr(Word));
}

TEST_F(DemoProgram, TheWindowNeedsADisplayAndSaysWhatToDoWithout)
{
  // With no arguments the program tries to open its window. RunProgram removed every display
  // variable, so the program must fail with status 1 and suggest the file mode instead.
  const TResult R = RunProgram(Program, {});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_THAT(R.Err, HasSubstr("no display"));
  EXPECT_THAT(R.Err, HasSubstr("--output FILE.png"));
}

TEST_F(DemoProgram, WithoutTheBridgeOutputFailsWithTheLoadError)
{
  ASSERT_TRUE(Dir.isValid());
  const QString Png = File("map.png");
  // DEMO_NOBRIDGE_PROGRAM names a build of the program that cannot load the bridge library. That
  // run must fail before any output file is created.
  const TResult R = RunProgram(QStringLiteral(DEMO_NOBRIDGE_PROGRAM), {"--output", Png});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_THAT(R.Err, HasSubstr("Can't load libJXOpenCV2.so"));
  EXPECT_FALSE(QFileInfo::exists(Png));
}

// The extension, in any case, chooses the format of the file.
struct TFormatCase
{
  // The case label, printed by PrintTo and used as the suffix of the test name.
  const char* Name;
  const char* File;
  const char* Decoded; // as QImageReader names what it finds
  // False for JPEG, whose lossy encoding changes pixels, so only the size is checked for it.
  bool Lossless;
};
void PrintTo(const TFormatCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OutputFormat : public ::testing::TestWithParam<TFormatCase>
{
};

TEST_P(OutputFormat, FollowsTheExtension)
{
  const TFormatCase C = GetParam();
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString File = Dir.filePath(QString::fromLatin1(C.File));
  // Seed 5 fixes the picture, so a lossless case can be compared pixel for pixel with
  // PictureOfSeed(5).
  const TResult R = RunProgram(Program, {"--seed", "5", "--output", File});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  QImageReader Reader(File);
  // Detecting the format from the content makes the check independent of the extension. A file
  // named .JPG that held PNG data would fail here.
  Reader.setDecideFormatFromContent(true);
  EXPECT_EQ(Reader.format().toStdString(), C.Decoded);
  const QImage Map = Reader.read();
  ASSERT_EQ(Map.size(), QSize(500, 500));
  if (C.Lossless) {
    EXPECT_EQ(Map.convertToFormat(QImage::Format_RGB32), PictureOfSeed(5));
  }
}

// map.JPG checks that an upper-case extension still chooses JPEG.
INSTANTIATE_TEST_SUITE_P(ZRNaiveBayesDemo, OutputFormat,
                         ::testing::Values(TFormatCase{"Jpg", "map.JPG", "jpeg", false},
                                           TFormatCase{"Jpeg", "map.jpeg", "jpeg", false},
                                           TFormatCase{"Bmp", "map.bmp", "bmp", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(DemoProgram, ScreenshotFollowsTheExtensionToo)
{
  ASSERT_TRUE(Dir.isValid());
  // An upper-case .BMP must choose the format in screenshot mode as well.
  const QString Bmp = File("window.BMP");
  const TResult R = RunProgram(Program, {"--screenshot", Bmp, "--seed", "4"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  QImageReader Reader(Bmp);
  Reader.setDecideFormatFromContent(true);
  EXPECT_EQ(Reader.format().toStdString(), "bmp");
}

// The run succeeds, the file cannot be written: status 1 and the system's reason.
TEST_F(DemoProgram, AFileThatCannotBeWrittenIsReportedWithTheReason)
{
  ASSERT_TRUE(Dir.isValid());
  // The folder does not exist, so opening the file fails with ENOENT after the run itself has
  // succeeded. The message must name the absolute path and give the system's text.
  const QString Png = File("no such folder/map.png");
  const TResult R = RunProgram(Program, {"--output", Png, "--seed", "3"});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_THAT(R.Err, HasSubstr("ZRNaiveBayesDemo: cannot write " + QFileInfo(Png).absoluteFilePath().toStdString() +
                               ": No such file or directory"));
  // A link to /dev/full opens without trouble, but every write to it fails with ENOSPC. This tests
  // a failure while writing rather than while opening.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), File("full.png")));
  const TResult Full = RunProgram(Program, {"--output", File("full.png")});
  EXPECT_EQ(Full.ExitCode, 1);
  EXPECT_THAT(Full.Err, HasSubstr(": No space left on device"));
}

// One malformed command line. Args and Says may contain the placeholder DIR, which is replaced by
// the temporary folder's path before use.
struct TBadCase
{
  const char* Name;
  std::vector<const char*> Args;
  const char* Says;
};
void PrintTo(const TBadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class BadArgument : public ::testing::TestWithParam<TBadCase>
{
};

TEST_P(BadArgument, EndsWithAMessageAndStatus2)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  QStringList Args;
  // Replacing DIR puts every output path inside Dir, so the final emptiness check catches any file
  // the program wrongly writes.
  for (const char* A : GetParam().Args)
    Args << QString::fromLatin1(A).replace("DIR", Dir.path());
  const TResult R = RunProgram(Program, Args);
  EXPECT_EQ(R.ExitCode, 2);
  const QString Says = QString::fromLatin1(GetParam().Says).replace("DIR", Dir.path());
  // The message starts with the program-name prefix and must refer the user to --help, while
  // standard output stays empty.
  EXPECT_THAT(R.Err, HasSubstr("ZRNaiveBayesDemo: " + Says.toStdString()));
  EXPECT_THAT(R.Err, HasSubstr("--help"));
  EXPECT_EQ(R.Out, "");
  EXPECT_TRUE(QDir(Dir.path()).isEmpty()) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    ZRNaiveBayesDemo, BadArgument,
    ::testing::Values(TBadCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
                      TBadCase{"StrayArgument", {"DIR/x.png"}, "unexpected argument"},
                      TBadCase{"SeedNotANumber", {"--output", "DIR/x.png", "--seed", "ten"}, "--seed: 'ten'"},
                      TBadCase{"SeedMissing", {"--output", "DIR/x.png", "--seed"}, "--seed needs a value"},
                      TBadCase{"OutputMissing", {"--output"}, "--output needs a value"},
                      TBadCase{"OutputFollowedByAnOption", {"--output", "--seed", "3"},
                               "--output needs a value, but '--seed' is an option"},
                      TBadCase{"UnknownExtension", {"--seed", "3", "--output", "DIR/map.gif"},
                               "--output: 'DIR/map.gif' does not end in .png, .jpg, .jpeg or .bmp"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
