// Reading the program's own PNG files without the image-format plug-ins.
#include "screen/png_file.h"

#include <QImageReader>

namespace moltiva {
namespace {

void readAsPngOnly(QImageReader &reader)
{
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

} // namespace

QSize pngSize(const QString &path)
{
    QImageReader reader(path);
    readAsPngOnly(reader);
    return reader.size();
}

QImage pngImage(const QString &path)
{
    QImageReader reader(path);
    readAsPngOnly(reader);
    return reader.read();
}

} // namespace moltiva
