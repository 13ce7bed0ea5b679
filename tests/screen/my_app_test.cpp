// The application frame: its size, its look and its icon.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "screen/application_id.h"
#include "screen/my_app.h"
#include "screen/window_icon.h"
#include "screen/window_settings.h"
#include "scripted_warranty_service.h"

namespace moltiva {
namespace {

// The frame around a screen whose requests never complete.
struct AppUnderTest {
    testing::ConsoleCapture console;
    testing::ScriptedWarrantyService service;
    MyApp window{&service, HomePageDependencies{.clock = systemClock(),
                                                .storeBaseUrl = "https://store.test",
                                                .openUrl = [](const QUrl &) { return true; }}};
};

TEST(MyApp, WindowIsTitledAndFixedAt800x600)
{
    AppUnderTest app;
    MyApp &window = app.window;
    fixDesktopWindow(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vorudazo Moltiva"));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.maximumSize(), QSize(800, 600));
    EXPECT_EQ(window.size(), QSize(800, 600));

    // Asking for another size changes nothing.
    window.resize(1024, 768);
    EXPECT_EQ(window.size(), QSize(800, 600));
}

TEST(MyApp, FrameIsBlackAndThemeIsGreenWithCalibri)
{
    AppUnderTest app;
    MyApp &window = app.window;
    fixDesktopWindow(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage frame = window.grab().toImage();
    ASSERT_EQ(frame.size(), QSize(800, 600) * frame.devicePixelRatio());
    for (const QPoint p : {QPoint(1, 1), QPoint(400, 300), QPoint(798, 598)}) {
        EXPECT_EQ(frame.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    }
    const QColor primary = QApplication::palette().color(QPalette::Highlight);
    EXPECT_GT(primary.green(), primary.red());
    EXPECT_GT(primary.green(), primary.blue());
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Calibri"));
}

TEST(MyApp, DesktopKnowsTheProgramByItsApplicationId)
{
    const QString id = QString::fromLatin1(applicationId);
    EXPECT_EQ(QGuiApplication::desktopFileName(), id);
    // No display name of its own: the platforms would append it to every window's title.
    EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Vorudazo Moltiva"));
#else
    // The X11 window class, which the desktop entry's StartupWMClass names.
    EXPECT_EQ(QApplication::applicationName(), id);
#endif
}

TEST(MyApp, WindowIconHasEverySizeCompiledIn)
{
    AppUnderTest app;
    MyApp &window = app.window;
    applyWindowIcon();
    const QList<QSize> expected = {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                   QSize(64, 64)};
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), expected);
    EXPECT_EQ(window.windowIcon().availableSizes(), expected);

    // Each size is the mark drawn at that size: green near the top, transparent corners.
    for (const QSize size : expected) {
        const QImage image = window.windowIcon().pixmap(size).toImage();
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << size.width();
        EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() / 8).rgb(),
                  QColor(0x81, 0xD8, 0x42).rgb())
            << size.width();
    }
}

} // namespace
} // namespace moltiva
