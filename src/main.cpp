// The program: the transfers' owner, one preference copy, the screen's state holding it, and the
// window; and how each way of ending it ends in order.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDesktopServices>
#include <QThread>

#include "build_config.h"
#include "screen/end_requests.h"
#include "screen/my_app.h"
#include "screen/window_settings.h"
#include "service/device_identifier.h"
#include "service/my_home_page_state.h"
#include "service/platform_preference_locator.h"
#include "service/preference_store.h"
#include "service/status_service.h"
#include "transfer/exit_guard.h"
#include "transfer/startup_trace.h"
#include "transfer/transfers.h"
#ifdef _WIN32
#include "core/windows_console.h"
#endif

int main(int argc, char *argv[])
{
    moltiva::traceStartup("main");
    // Qt takes the first thread that touches its per-thread data for its main thread, and a
    // transfer's proxy query touches it from a worker: this thread claims it before any other
    // thread exists, however late the application object comes.
    static_cast<void>(QThread::currentThread());
    moltiva::EndRequests::catchFromNow();
#ifdef _WIN32
    // The Windows build has no console window of its own.
    moltiva::connectConsoleOutput();
#endif
    // The status service's connection starts first, on a worker thread, so that it overlaps
    // all of the window's creation; the lookup, started with the screen, sends its request on it.
    moltiva::Transfers transfers;
    const moltiva::HttpOptions http{.extraCaPem = QByteArray(moltiva::build::storeCaCertPem)};
    moltiva::connectToStatusService(transfers, http, moltiva::build::storeBaseUrl);
    int status = 0;
    bool transfersEnded = false;
    {
        QApplication app(argc, argv);
        moltiva::traceStartup("app");
        const moltiva::EndRequests endRequests(app);
        moltiva::MyApp::applyTheme(app);

        // One preference copy for the whole process, and the screen's state holding it. The
        // screen has the preferences opened and the icon applied once it is on screen
        // (MyHomePage).
        moltiva::PreferenceStore preferences(moltiva::platformPreferenceLocator());
        // The end in order, however the program ends: every transfer stopped, then the pending
        // save finished. Qt emits aboutToQuit as the event loop returns, and also for the
        // session's end on Windows, after which the process goes as soon as that event is
        // handled; the guard runs it when Qt calls exit() itself (the display gone).
        const auto orderlyEnd = [&transfers, &preferences] {
            static_cast<void>(transfers.end());
            static_cast<void>(preferences.finishSaves());
        };
        QObject::connect(&app, &QCoreApplication::aboutToQuit, orderlyEnd);
        const moltiva::ExitGuard exitGuard(orderlyEnd);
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
        moltiva::traceStartup("shown");
        status = QApplication::exec();
        // Ended in aboutToQuit: whether every transfer's thread is gone.
        transfersEnded = transfers.end();
    }
    // A signal that ended the program ends the process as that signal does.
    moltiva::EndRequests::endAsRequested();
    if (!transfersEnded) {
        // A transfer's thread is still inside a call that cannot be interrupted (a name lookup,
        // a proxy query): the process ends without the libraries' exit handlers, which would
        // tear down what that thread may still use.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
