// What asks the program to end besides its window.
#pragma once

#include <memory>

class QCoreApplication;
class QSocketNotifier;

namespace moltiva {

// On Linux and macOS SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a service manager, a
// terminal); on Windows Ctrl+C, Ctrl+Break and the close of the console the program attached
// to. Each ends the program exactly as closing its window does: the event loop returns and
// main ends the transfers and finishes the pending save. A second request while it ends ends
// the process at once. SIGPIPE is ignored (a closed socket is a failed transfer, not an end).
//
// A request is caught the async-signal-safe way: the handler only writes a byte to a pipe
// that the event loop reads (Windows: its handler thread queues the quit).
class EndRequests {
public:
    // Installs the handlers; main calls it first, before any other thread exists. A request
    // that comes before the event loop runs is acted on once it does. A signal the process was
    // started with ignored (nohup's SIGHUP) stays ignored.
    static void catchFromNow();

    // Quits `app`'s event loop on a request, from now until destroyed.
    explicit EndRequests(QCoreApplication &app);
    ~EndRequests();
    EndRequests(const EndRequests &) = delete;
    EndRequests &operator=(const EndRequests &) = delete;

    // After the orderly end: when a request ended the program, ends the process the way that
    // request conventionally does (the signal raised again with its default action, so the
    // parent sees which; Windows: STATUS_CONTROL_C_EXIT). Returns when none came.
    static void endAsRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace moltiva
