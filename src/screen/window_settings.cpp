// The window settings main applies before showing the window.
#include "screen/window_settings.h"

#include <QString>
#include <QWidget>

namespace moltiva {

void fixDesktopWindow(QWidget &window)
{
#if defined(Q_OS_WIN) || defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    window.setWindowTitle(QString::fromUtf8(programTitle));
    window.setMinimumSize(windowWidth, windowHeight);
    window.setMaximumSize(windowWidth, windowHeight);
#else
    Q_UNUSED(window);
#endif
}

} // namespace moltiva
