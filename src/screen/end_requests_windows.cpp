// Ctrl+C, Ctrl+Break and the console's close end the program as closing its window does.
#include "screen/end_requests.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

namespace moltiva {
namespace {

// Windows gives a console's close 5 s before it ends the process; the orderly end takes less.
constexpr std::chrono::milliseconds closeWait{4500};

std::mutex mutex;
std::condition_variable changed;
QCoreApplication *application = nullptr; // guarded by mutex
bool requested = false;                  // guarded
bool ended = false;                      // guarded

void queueQuit(QCoreApplication *app)
{
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        break;
    default:
        return FALSE; // the session's end reaches the window (Qt's aboutToQuit)
    }
    std::unique_lock lock(mutex);
    if (requested && event != CTRL_CLOSE_EVENT) {
        // Asked again while ending: the process ends now.
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    requested = true;
    if (application != nullptr) {
        queueQuit(application);
    }
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends when this returns: the orderly end must come first.
        changed.wait_for(lock, closeWait, [] { return ended; });
    }
    return TRUE;
}

} // namespace

void EndRequests::catchFromNow()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

EndRequests::EndRequests(QCoreApplication &app)
{
    const std::lock_guard lock(mutex);
    application = &app;
    if (requested) {
        queueQuit(&app);
    }
}

EndRequests::~EndRequests()
{
    const std::lock_guard lock(mutex);
    application = nullptr;
}

void EndRequests::endAsRequested()
{
    bool endNow = false;
    {
        const std::lock_guard lock(mutex);
        ended = true;
        endNow = requested;
        changed.notify_all();
    }
    if (endNow) {
        std::fflush(nullptr);
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}

} // namespace moltiva
