// Writes PNG pictures of the home screen in each of its states, drawn offscreen in the real
// 800 x 600 window, into the directory given as the only argument. For looking at the layout;
// not a test.
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTest>

#include "../screen/scripted_warranty_service.h"
#include "../support/console_capture.h"
#include "screen/my_app.h"
#include "screen/reset_dialog.h"
#include "screen/window_settings.h"

namespace {

using moltiva::ActivationData;
using std::chrono::system_clock;

// The window's clock and the times in the records are both measured from this one instant, so the
// pictures do not change with the day they are made.
const system_clock::time_point now{std::chrono::milliseconds(1'709'629'200'000)};

// Milliseconds since the epoch, the form in which main hands times to ActivationData.
std::int64_t ms(system_clock::time_point t)
{
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Without a record the lookup stays pending, which gives the progress picture. The result is false
// when the window is not exposed in time or a picture cannot be saved.
bool shoot(const QDir &dir, const QString &name, const std::optional<ActivationData> &record,
           bool withDialog = false)
{
    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    moltiva::testing::ScriptedWarrantyService service;
    moltiva::MyApp window(&service, {.clock = [] { return now; },
                                     .storeBaseUrl = "https://store.example",
                                     .openUrl = [](const QUrl &) { return true; }});
    moltiva::fixDesktopWindow(window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    if (record) {
        // The window must have asked for its lookup by now, since back() needs a non-empty list.
        service.lookups.back()->resolve(*record);
    } else {
        QTest::qWait(500); // let the indicator's arc grow before the picture
    }
    service.identifiers.back()->resolve(QStringLiteral("3f2a9c0e5b7d41e8a6c2d9f0b1e4a7c3"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    bool saved = window.grab().save(dir.filePath(name + QStringLiteral(".png")));
    if (withDialog) {
        QDialog *dialog = moltiva::openResetConfirmation(window.centralWidget());
        QCoreApplication::processEvents();
        // The save stands before `&& saved`, so the dialog is written even when the window's
        // picture failed, and either failure is reported.
        saved = dialog->grab().save(dir.filePath(name + QStringLiteral("-dialog.png"))) && saved;
    }
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication reads this variable while it is constructed, so it is set first; a platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Counted after QApplication has taken out its own options: `-platform offscreen out` leaves
    // two arguments.
    if (argc != 2) {
        std::cerr << "usage: home_screen_screenshots <directory>\n";
        return 2;
    }
    moltiva::MyApp::applyTheme(app);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::cerr << "cannot create " << argv[1] << '\n';
        return 1;
    }
    const moltiva::testing::ConsoleCapture quiet; // pending requests fail when each shot ends

    // The first failure skips the remaining pictures. The last two records differ only in age, 10
    // and 45 days before now.
    const bool ok = shoot(dir, QStringLiteral("progress"), std::nullopt) &&
                    shoot(dir, QStringLiteral("active"),
                          ActivationData(ms(now - std::chrono::hours(24 * 40)), true, false,
                                         std::string("Lenovo"), std::string("PF3XK2QZ"),
                                         ms(now + std::chrono::hours(24 * 365))),
                          true) &&
                    shoot(dir, QStringLiteral("registration"),
                          ActivationData(ms(now - std::chrono::hours(24 * 10)), false, false)) &&
                    shoot(dir, QStringLiteral("window-over"),
                          ActivationData(ms(now - std::chrono::hours(24 * 45)), false, false));
    if (!ok) {
        std::cerr << "could not write the pictures\n";
        return 1;
    }
    return 0;
}
