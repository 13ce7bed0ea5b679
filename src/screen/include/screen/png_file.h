// The program's own PNG files, read as PNG by name.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace moltiva {

// A reader left to find a file's format itself first loads every image-format plug-in to ask
// each one (milliseconds on the UI thread, and their memory for good); these read the
// program's own PNG files as PNG with Qt's built-in reader alone. A file that is not there
// or not PNG gives an invalid size or a null image.
[[nodiscard]] QSize pngSize(const QString &path);
[[nodiscard]] QImage pngImage(const QString &path);

} // namespace moltiva
