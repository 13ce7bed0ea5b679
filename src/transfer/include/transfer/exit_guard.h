// The program's end when a library ends the process itself.
#pragma once

#include <functional>

namespace moltiva {

// Qt ends the process with exit() when it loses the display (X11: "The X11 connection broke").
// exit() then runs the libraries' exit handlers (OpenSSL's cleanup, Qt's global statics) while
// the transfers' threads may still be inside those libraries. While an ExitGuard lives, such an
// exit() runs `orderlyEnd` first (the transfers ended, the pending save finished), then ends
// the process with status 1 and without any other exit handler.
//
// Exit handlers run in the reverse order of their registration, so the guard's own is
// registered again (rearm) each time a library may have registered one since: after libcurl's
// start, which starts OpenSSL, and after each proxy query, which may create Qt's libproxy
// wrapper. One guard at a time: main makes it once what `orderlyEnd` uses exists, and lets it
// go before it ends the program itself.
class ExitGuard {
public:
    explicit ExitGuard(std::function<void()> orderlyEnd);
    ~ExitGuard();
    ExitGuard(const ExitGuard &) = delete;
    ExitGuard &operator=(const ExitGuard &) = delete;

    // Registers the guard's exit handler again, so that it runs before every handler registered
    // so far. Does nothing while no guard lives. Safe on any thread.
    static void rearm();
};

} // namespace moltiva
