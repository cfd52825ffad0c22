//===- app/DemoImageFile.h - Writing the demo's pictures --------*- C++ -*-===//
///
/// \file
/// `WriteDemoImage` writes a picture of the demo (the decision map, an image
/// of the window) to a file in a given format, and says why when it cannot.
///
/// \code
///   WriteDemoImage(Form.Image1->Bitmap(), "map.jpg", "JPEG");
///   // EFCreateError "cannot write /home/me/none/map.jpg: No such file or directory"
/// \endcode
///
/// The file is written in place: a link is written through, a device or
/// FIFO receives the bytes, an existing file keeps its mode and owner. A file
/// that did not exist before and could not be written whole is removed
/// again.
///
/// Thread safety: any thread, one file per call.
///
//===----------------------------------------------------------------------===//
#pragma once

#include <QImage>

#include <string>

/// Writes AImage to AFile in AFormat ("PNG", "JPEG" or "BMP", as
/// DemoImageFormat of DemoOptions.h names them). Raises EFCreateError when the
/// file cannot be opened for writing and EWriteError when writing fails; the
/// message is "cannot write " + the absolute path + ": " + the reason (the
/// system's, such as "Permission denied" or "No space left on device").
void WriteDemoImage(const QImage& AImage, const std::string& AFile, const std::string& AFormat);
