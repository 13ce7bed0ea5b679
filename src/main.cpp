#include <QApplication>

#include "app/my_app.h"
#ifdef _WIN32
#include "core/windows_console.h"
#endif

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // The Windows build has no console window of its own.
    moltiva::connectConsoleOutput();
#endif
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);

    moltiva::MyApp window;
    moltiva::MyApp::fixDesktopWindow(window);
    window.show();
    return QApplication::exec();
}
