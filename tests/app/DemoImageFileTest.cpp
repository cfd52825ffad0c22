// Writing the demo's pictures: the format asked for, written in place, and
// the system's reason when the file cannot be written.
#include "app/DemoImageFile.h"

#include "platform/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

namespace {

/// A picture with distinct colours in every row and column.
QImage Picture()
{
  // Red grows by 6 per column (0 to 234), green by 8 per row (0 to 232) and blue flips between 0
  // and 255 with the parity of X + Y, so a pixel out of place differs from the one expected; pixel
  // (3, 2), for example, is qRgb(18, 16, 255).
  QImage Image(40, 30, QImage::Format_RGB32);
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      Image.setPixel(X, Y, qRgb(X * 6, Y * 8, (X + Y) % 2 ? 255 : 0));
  return Image;
}

// The messages under test carry the absolute path, so the expected text is built by resolving
// AFile the same way.
std::string Absolute(const QString& AFile)
{
  return QFileInfo(AFile).absoluteFilePath().toStdString();
}

struct TFormatCase
{
  const char* Name;
  const char* File;
  const char* Format;  // as WriteDemoImage takes it
  const char* Decoded; // as QImageReader names what it finds
  bool Lossless;
};
// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const TFormatCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ImageFormat : public ::testing::TestWithParam<TFormatCase>
{
};

TEST_P(ImageFormat, IsTheOneAskedFor)
{
  const TFormatCase C = GetParam();
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString File = Dir.filePath(QString::fromLatin1(C.File));
  WriteDemoImage(Picture(), File.toStdString(), C.Format);
  QImageReader Reader(File);
  // The format is judged from the bytes, not from the extension, so a file such as MAP.BMP cannot
  // pass by its name alone.
  Reader.setDecideFormatFromContent(true);
  EXPECT_EQ(Reader.format().toStdString(), C.Decoded) << "the bytes are " << C.Decoded;
  const QImage Back = Reader.read();
  ASSERT_EQ(Back.size(), Picture().size());
  // JPEG loses detail, so for it only the size is compared.
  if (C.Lossless) {
    EXPECT_EQ(Back.convertToFormat(QImage::Format_RGB32), Picture());
  }
}

INSTANTIATE_TEST_SUITE_P(DemoImageFile, ImageFormat,
                         ::testing::Values(TFormatCase{"Png", "map.png", "PNG", "png", true},
                                           TFormatCase{"Jpeg", "map.jpg", "JPEG", "jpeg", false},
                                           TFormatCase{"Bmp", "MAP.BMP", "BMP", "bmp", true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Written in place: through a link into its target, whose mode stays.
TEST(DemoImageFile, WritesThroughALinkAndKeepsTheModeOfTheFile)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Target = Dir.filePath(QStringLiteral("target.png"));
  const QString Link = Dir.filePath(QStringLiteral("link.png"));
  {
    QFile F(Target);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("old");
  }
  // A mode that a newly created file would not get under the usual umask of 022, so a file
  // replaced instead of rewritten would show a different mode.
  ASSERT_EQ(chmod(QFile::encodeName(Target).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(Target, Link));
  WriteDemoImage(Picture(), Link.toStdString(), "PNG");
  // The link itself must survive and not be replaced by a regular file.
  EXPECT_TRUE(QFileInfo(Link).isSymLink());
  EXPECT_EQ(QImage(Target).convertToFormat(QImage::Format_RGB32), Picture());
  struct stat St {};
  ASSERT_EQ(stat(QFile::encodeName(Target).constData(), &St), 0);
  // The mask 07777 keeps the permission and special bits and drops the file type bits of st_mode.
  EXPECT_EQ(St.st_mode & 07777, 0600u);
}

struct TFailureCase
{
  const char* Name;
  std::function<QString(const QTemporaryDir&)> Prepare; // gives the file to write
  const char* Reason;
  bool OpenFails; // EFCreateError; otherwise EWriteError
};
void PrintTo(const TFailureCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class WriteFailure : public ::testing::TestWithParam<TFailureCase>
{
};

TEST_P(WriteFailure, SaysWhyAndLeavesNoNewFile)
{
  const TFailureCase C = GetParam();
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString File = C.Prepare(Dir);
  // QDir::System widens the listing beyond ordinary files and folders, so a leftover entry of any
  // kind shows up in the comparison at the end.
  const QStringList Before = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  const std::string Want = "cannot write " + Absolute(File) + ": " + C.Reason;
  try {
    WriteDemoImage(Picture(), File.toStdString(), "PNG");
    ADD_FAILURE() << "written";
  } catch (const EFCreateError& E) {
    EXPECT_TRUE(C.OpenFails) << E.Message();
    EXPECT_EQ(E.Message(), Want);
  } catch (const EWriteError& E) {
    EXPECT_FALSE(C.OpenFails) << E.Message();
    EXPECT_EQ(E.Message(), Want);
  }
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), Before);
}

INSTANTIATE_TEST_SUITE_P(
    DemoImageFile, WriteFailure,
    ::testing::Values(
        TFailureCase{"MissingFolder",
                     [](const QTemporaryDir& D) { return D.filePath(QStringLiteral("none/map.png")); },
                     "No such file or directory", true},
        TFailureCase{"AFolder",
                     [](const QTemporaryDir& D) {
                       // A folder in the file's place makes opening fail with EISDIR.
                       QDir(D.path()).mkdir(QStringLiteral("map.png"));
                       return D.filePath(QStringLiteral("map.png"));
                     },
                     "Is a directory", true},
        TFailureCase{"FullDevice",
                     [](const QTemporaryDir& D) {
                       const QString Link = D.filePath(QStringLiteral("full.png"));
                       // /dev/full opens but refuses every write with ENOSPC, so this failure
                       // comes after a successful open.
                       QFile::link(QStringLiteral("/dev/full"), Link);
                       return Link;
                     },
                     "No space left on device", false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

/// Files may grow to ALimit bytes while it lives; a longer write fails with
/// EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit
{
public:
  explicit TFileSizeLimit(rlim_t ALimit)
  {
    // The saved limits restore both the soft and the hard value; only the soft one is lowered, and
    // the hard maximum is kept.
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{ALimit, FSaved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~TFileSizeLimit()
  {
    // The limit goes back before the handler, so no write can pass the test limit while SIGXFSZ is
    // handled the old way again.
    setrlimit(RLIMIT_FSIZE, &FSaved);
    std::signal(SIGXFSZ, FHandler);
  }

private:
  rlimit FSaved{};
  void (*FHandler)(int) = nullptr;
};

// A new file that could not be written whole is removed again.
TEST(DemoImageFile, ANewFileThatDoesNotFitIsRemoved)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString File = Dir.filePath(QStringLiteral("map.bmp")); // 40 x 30 x 3 bytes and more
  try {
    // Declared inside the try, the limit is destroyed during unwinding, before the catch body and
    // the check below run under the normal file size limit.
    TFileSizeLimit Limit(100);
    WriteDemoImage(Picture(), File.toStdString(), "BMP");
    ADD_FAILURE() << "written";
  } catch (const EWriteError& E) {
    EXPECT_EQ(E.Message(), "cannot write " + Absolute(File) + ": File too large");
  }
  // No partial BMP may be left behind at the path.
  EXPECT_FALSE(QFileInfo::exists(File));
}

} // namespace
