// The entry point of the tests that run without a GUI.
#include <QCoreApplication>

#include <gtest/gtest.h>

// One QCoreApplication for the whole run, for tests that drive sockets on its event loop.
int main(int argc, char *argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
