#include <QApplication>
#include <QDesktopServices>
#include <QSslCertificate>

#include "app/build_config.h"
#include "app/device_identifier.h"
#include "app/my_app.h"
#include "app/my_home_page_state.h"
#include "app/platform_preference_locator.h"
#include "app/preference_store.h"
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

    // One preference copy for the whole process, and the screen's state holding it.
    moltiva::PreferenceStore preferences(moltiva::platformPreferenceLocator());
    moltiva::MachineIdentifierProvider identifierProvider;
    moltiva::MyHomePageState state({
        .preferences = &preferences,
        .identifierProvider = &identifierProvider,
        .http = {.extraCaPem = QByteArray(moltiva::build::storeCaCertPem)},
        .clock = moltiva::systemClock(),
        .storeBaseUrl = moltiva::build::storeBaseUrl,
    });

    moltiva::MyApp window({
        .service = &state,
        .clock = moltiva::systemClock(),
        .storeBaseUrl = moltiva::build::storeBaseUrl,
        .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
    });
    moltiva::MyApp::fixDesktopWindow(window);
    // The preferences are opened and the icon applied once the screen is on screen, not
    // before the first frame; the icon is queued behind the screen's requests.
    QObject::connect(
        window.homePage(), &moltiva::MyHomePage::shownOnScreen, window.homePage(),
        [&state] {
            state.initState();
            QMetaObject::invokeMethod(qApp, &moltiva::MyApp::applyWindowIcon, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    window.show();
    return QApplication::exec();
}
