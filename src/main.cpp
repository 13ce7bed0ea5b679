#include <QApplication>

#include "app/my_app.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);

    moltiva::MyApp window;
    moltiva::MyApp::fixDesktopWindow(window);
    window.show();
    return QApplication::exec();
}
