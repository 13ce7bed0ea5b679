// The program's icon, from the sizes compiled in.
#include "screen/window_icon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "screen/png_file.h"

namespace moltiva {

// Gathers five embedded PNG sizes into one application-wide icon; QPixmap needs the application
// object to exist first.
void applyWindowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        const QImage image =
            pngImage(QStringLiteral(":/assets/icon/vorudazo-moltiva-%1.png").arg(size));
        // A size that gives no image is skipped; the others still serve.
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    QApplication::setWindowIcon(icon);
}

} // namespace moltiva
