/*
 * Wraps the home page in a main window, with separate steps that give the whole application its
 * name, colours and font and pin a given window to one size.
 */
#include "app/my_app.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

namespace moltiva {

const char *const MyApp::title = "Vorudazo Moltiva";

MyApp::MyApp(HomePageDependencies deps, QWidget *parent)
    : QMainWindow(parent), homePage_(new MyHomePage(std::move(deps), this))
{
    // The main window takes ownership of the page and deletes it with itself.
    setCentralWidget(homePage_);
}

void MyApp::applyTheme(QApplication &app)
{
    const QString name = QString::fromUtf8(title);
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);

    // Starts from a copy of the current palette, so roles not named below keep their colours; each
    // colour set here applies to the disabled state too.
    QPalette palette = app.palette();
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor green(0x4C, 0xAF, 0x50);
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, black);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, white);
    }
    palette.setColor(QPalette::Button, green);
    palette.setColor(QPalette::Highlight, green);
    palette.setColor(QPalette::Link, green);
    QApplication::setPalette(palette);

    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Calibri")});
    QApplication::setFont(font);
}

void MyApp::fixDesktopWindow(QWidget &window)
{
#if defined(Q_OS_WIN) || defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    window.setWindowTitle(QString::fromUtf8(title));
    // Equal minimum and maximum sizes leave the user nothing to resize.
    window.setMinimumSize(width, height);
    window.setMaximumSize(width, height);
#else
    Q_UNUSED(window);
#endif
}

} // namespace moltiva
