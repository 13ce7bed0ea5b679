// The application frame and its theme.
#include "screen/my_app.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

#include "screen/application_id.h"
#include "screen/colours.h"
#include "screen/window_settings.h"

namespace moltiva {

MyApp::MyApp(WarrantyService *service, HomePageDependencies deps, QWidget *parent)
    : QMainWindow(parent)
{
    setCentralWidget(new MyHomePage(service, std::move(deps), this));
}

void MyApp::applyTheme(QApplication &app)
{
    const QString name = QString::fromUtf8(programTitle);
    const QString id = QString::fromLatin1(applicationId);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QApplication::setApplicationName(name);
#else
    // X11 takes the window class from the application name; the desktop entry names that
    // class, so that the desktop shows the window under the entry's name and icon. The
    // preference folder here does not depend on the application name.
    QApplication::setApplicationName(id);
#endif
    // No display name: Windows and X11 append it to every window title ("RESETTED - Vorudazo
    // Moltiva"), and each window sets its whole title itself.
    // Wayland's application id, and the desktop entry the platform integration reports.
    QGuiApplication::setDesktopFileName(id);

    // The native Windows and macOS styles draw buttons from the system's theme but their text
    // from the palette: white on a light button. Fusion draws both from the palette.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette palette = app.palette();
    const QColor page = QColor::fromRgba(colours::page);
    const QColor text = QColor::fromRgba(colours::text);
    const QColor green = QColor::fromRgba(colours::primary);
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, page);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::Button, green);
    palette.setColor(QPalette::Highlight, green);
    palette.setColor(QPalette::Link, green);
    QApplication::setPalette(palette);

    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Calibri")});
    QApplication::setFont(font);
}

} // namespace moltiva
