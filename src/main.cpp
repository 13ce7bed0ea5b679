// The program: one preference copy, the screen's state holding it, and the window.
#include <QApplication>
#include <QDesktopServices>

#include "app/build_config.h"
#include "app/device_identifier.h"
#include "app/my_app.h"
#include "app/my_home_page_state.h"
#include "app/platform_preference_locator.h"
#include "app/preference_store.h"
#include "app/status_service.h"
#ifdef _WIN32
#include "core/windows_console.h"
#endif

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // The Windows build has no console window of its own.
    moltiva::connectConsoleOutput();
#endif
    // The status service's connection starts first, on a worker thread, so that it overlaps
    // all of the window's creation; the lookup sends its request on it after the first paint.
    const moltiva::HttpOptions http{.extraCaPem = QByteArray(moltiva::build::storeCaCertPem)};
    moltiva::connectToStatusService(http, moltiva::build::storeBaseUrl);
    QApplication app(argc, argv);
    moltiva::MyApp::applyTheme(app);

    // One preference copy for the whole process, and the screen's state holding it. The screen
    // has the preferences opened and the icon applied once it is on screen (MyHomePage).
    moltiva::PreferenceStore preferences(moltiva::platformPreferenceLocator());
    moltiva::MachineIdentifierProvider identifierProvider;
    const moltiva::HomePageDependencies deps{
        .preferences = &preferences,
        .identifierProvider = &identifierProvider,
        .http = http,
        .clock = moltiva::systemClock(),
        .storeBaseUrl = moltiva::build::storeBaseUrl,
        .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
    };
    moltiva::MyHomePageState state(deps);
    moltiva::MyApp window(&state, deps);
    moltiva::MyApp::fixDesktopWindow(window);
    window.show();
    return QApplication::exec();
}
