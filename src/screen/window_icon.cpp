// The program's icon, from the sizes compiled in.
#include "screen/window_icon.h"

#include <QApplication>
#include <QIcon>
#include <QSize>
#include <QString>

namespace moltiva {

void applyWindowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/assets/icon/vorudazo-moltiva-%1.png").arg(size),
                     QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

} // namespace moltiva
