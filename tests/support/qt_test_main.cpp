// The entry point of the Qt layers' tests and of the soak.
#include <QApplication>

#include <gtest/gtest.h>

#include "screen/my_app.h"

// One QApplication for the whole run, themed as the program themes it. Without a display the
// tests run on the offscreen platform (also when CTest lists them at build time).
int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);
    return RUN_ALL_TESTS();
}
