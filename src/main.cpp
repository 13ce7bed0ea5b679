// The program: the transfers' owner, one preference copy, the screen's state holding it, and the
// window.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDesktopServices>

#include "build_config.h"
#include "screen/my_app.h"
#include "screen/window_settings.h"
#include "service/device_identifier.h"
#include "service/my_home_page_state.h"
#include "service/platform_preference_locator.h"
#include "service/preference_store.h"
#include "service/status_service.h"
#include "transfer/transfers.h"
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
    moltiva::Transfers transfers;
    const moltiva::HttpOptions http{.extraCaPem = QByteArray(moltiva::build::storeCaCertPem)};
    moltiva::connectToStatusService(transfers, http, moltiva::build::storeBaseUrl);
    int status = 0;
    bool transfersEnded = false;
    {
        QApplication app(argc, argv);
        moltiva::MyApp::applyTheme(app);

        // One preference copy for the whole process, and the screen's state holding it. The
        // screen has the preferences opened and the icon applied once it is on screen
        // (MyHomePage).
        moltiva::PreferenceStore preferences(moltiva::platformPreferenceLocator());
        moltiva::MachineIdentifierProvider identifierProvider;
        const moltiva::HomePageDependencies deps{
            .preferences = &preferences,
            .transfers = &transfers,
            .identifierProvider = &identifierProvider,
            .http = http,
            .clock = moltiva::systemClock(),
            .storeBaseUrl = moltiva::build::storeBaseUrl,
            .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
        };
        moltiva::MyHomePageState state(deps);
        moltiva::MyApp window(&state, deps);
        moltiva::fixDesktopWindow(window);
        window.show();
        status = QApplication::exec();
        // The window has closed: every transfer stops now, before anything it reports to goes.
        transfersEnded = transfers.end();
    } // The preference copy finishes its pending save here, within its own bound.
    if (!transfersEnded) {
        // A transfer's thread is still inside a call that cannot be interrupted (a name lookup,
        // a proxy query): the process ends without the libraries' exit handlers, which would
        // tear down what that thread may still use.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
