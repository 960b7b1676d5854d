/*
 * Saves a picture by encoding it in memory with QImageWriter, in the format its extension asks
 * for, then passing the bytes to WriteFileAtomic; an encoding failure never touches the disk.
 */
#include "mImage.h"

#include "paths/mmAtomicFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace mImage {

QByteArray FormatForName(const QString& path) {
    // The suffix is compared in lower case; "jpeg" is folded to "jpg", and every other suffix, tif
    // included, gives TIFF.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "png" || ext == "bmp")
        return ext.toLatin1();
    if (ext == "jpg" || ext == "jpeg")
        return "jpg";
    return "tiff";
}

bool SaveImage(const QImage& image, const QString& path, QString* errorText) {
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = QStringLiteral("Cannot save the image. ") + why;
        return false;
    };
    // A null picture fails before anything is encoded or written.
    if (image.isNull())
        return fail(QStringLiteral("There is no picture."));
    const QByteArray format = FormatForName(path);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "tiff")
        writer.setCompression(1); // LZW
    // 24-bit colour, as the recogniser and most readers of these files expect.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return fail(writer.errorString());
    QString why;
    // Only fully encoded bytes reach the file.
    if (!WriteFileAtomic(path, data, 0644, false, QString(), &why))
        return fail(why);
    return true;
}

} // namespace mImage
