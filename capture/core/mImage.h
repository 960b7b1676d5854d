#pragma once
// Saving the picture to a file.
#include <QImage>
#include <QString>

namespace mImage {

// Saves image to path, atomically (the old file stays whole until the new one is
// complete). ".tif"/".tiff" and names without a known picture extension give a TIFF
// file of 24-bit colour (LZW); ".png", ".jpg", ".jpeg" and ".bmp" give those formats.
// On failure errorText holds "Cannot save the image. " and the reason.
bool SaveImage(const QImage& image, const QString& path, QString* errorText = nullptr);

// The file format SaveImage uses for a name ("tiff", "png", "jpg", "bmp").
QByteArray FormatForName(const QString& path);

} // namespace mImage
