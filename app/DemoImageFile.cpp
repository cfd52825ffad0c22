/*
 * Opens the file in place and encodes the image into it, then checks the encoder, the final flush
 * and the close in turn, keeping the first failure found; on a failure a file this call created is
 * removed before EWriteError is raised.
 */
#include "app/DemoImageFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace {

std::string CannotWrite(const QString& AFile, const QString& AReason)
{
  return "cannot write " + QFileInfo(AFile).absoluteFilePath().toStdString() + ": " + AReason.toStdString();
}

} // namespace

void WriteDemoImage(const QImage& AImage, const std::string& AFile, const std::string& AFormat)
{
  const QString Name = QString::fromStdString(AFile);
  // exists() follows links: a dangling link's target is new as well.
  const bool Existed = QFileInfo::exists(Name);
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError(CannotWrite(Name, File.errorString()));
  QImageWriter Writer(&File, QByteArray::fromStdString(AFormat));
  QString Failure;
  if (!Writer.write(AImage))
    Failure = Writer.errorString();
  else if (!File.flush()) // the last buffered bytes, which a full disk refuses
    Failure = File.errorString();
  File.close();
  // close() flushes again, so an error it meets shows in error() afterwards.
  if (Failure.isEmpty() && File.error() != QFileDevice::NoError)
    Failure = File.errorString();
  if (Failure.isEmpty())
    return;
  // Existed is taken before opening, since opening creates the file; isFile keeps a device or FIFO
  // from being removed.
  if (!Existed && QFileInfo(Name).isFile())
    File.remove();
  throw EWriteError(CannotWrite(Name, Failure));
}
