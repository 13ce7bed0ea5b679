// The home screen in its real window, driven by a scripted service.
#pragma once

#include <utility>

#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "screen/circular_progress_indicator.h"
#include "screen/my_app.h"
#include "screen/status_view.h"
#include "screen/window_settings.h"
#include "scripted_warranty_service.h"

namespace moltiva::testing {

// The real window around the home screen, a scripted service, a fixed clock and a launcher
// that records what it is asked to open.
class HomeScreenTest : public ::testing::Test {
protected:
    static constexpr const char *storeBaseUrl = "https://store.test";

    void SetUp() override { makeWindow(); }

    // A new window on the same service, for tables of cases.
    void makeWindow()
    {
        window = std::make_unique<MyApp>(&service, HomePageDependencies{
                                                       .clock = [this] { return now; },
                                                       .storeBaseUrl = storeBaseUrl,
                                                       .openUrl =
                                                           [this](const QUrl &url) {
                                                               launched.push_back(url);
                                                               return launcherSucceeds;
                                                           },
                                                   });
        fixDesktopWindow(*window);
        shownBefore = false;
    }

    void TearDown() override { window.reset(); }

    // Shows the window and waits until the showing's two requests have started: the first
    // showing's started with the screen, a later one's start once it has been painted.
    void showWindow()
    {
        const std::size_t callsBefore = service.calls.size();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (std::exchange(shownBefore, true)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return service.calls.size() >= callsBefore + 2; }));
        }
    }

    void showActiveWindow()
    {
        showWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Lets posted layout and show requests run, so geometry and pixels are final.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    MyHomePage *page() const { return window->findChild<MyHomePage *>(); }
    StatusView *statusView() const { return window->findChild<StatusView *>(); }
    QLabel *footer() const
    {
        return window->findChild<QLabel *>(QStringLiteral("identifierFooter"));
    }
    CircularProgressIndicator *indicator() const
    {
        return window->findChild<CircularProgressIndicator *>();
    }
    QPushButton *button(const QString &label) const
    {
        for (auto *candidate : window->findChildren<QPushButton *>()) {
            if (candidate->text() == label) {
                return candidate;
            }
        }
        return nullptr;
    }
    std::optional<StatusKind> shownKind() const
    {
        const auto &message = statusView()->shownMessage();
        return message ? std::optional(message->kind) : std::nullopt;
    }

    // A record that shows the registration message at `now`.
    ActivationData registrationRecord() const
    {
        const auto tenDaysAgo = now - std::chrono::hours(24 * 10);
        return {std::chrono::duration_cast<std::chrono::milliseconds>(tenDaysAgo.time_since_epoch())
                    .count(),
                false, false};
    }
    static ActivationData activeRecord()
    {
        return {0, true, false, std::string("Acme"), std::string("X1"), std::int64_t{0}};
    }

    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'709'629'200'000));
    std::vector<QUrl> launched;
    bool launcherSucceeds = true;
    bool shownBefore = false;

    // Declared in this order so the window goes first, then the service fails what is still
    // pending, while the console is still captured.
    ConsoleCapture console;
    ScriptedWarrantyService service;
    std::unique_ptr<MyApp> window;
};

} // namespace moltiva::testing
