// SIGTERM, SIGINT and SIGHUP end the program as closing its window does.
#include "screen/end_requests.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace moltiva {
namespace {

constexpr std::array endSignals{SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler writes, the event loop reads.
std::array<int, 2> pipeEnds{-1, -1};
// The first signal that asked for the end; 0 while none has.
volatile std::sig_atomic_t requested = 0;

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The three are held while one is handled, so two at once cannot both be the first.
    for (const int other : endSignals) {
        sigaddset(&action.sa_mask, other);
    }
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

extern "C" void onEndSignal(int signal)
{
    if (requested != 0) {
        // Asked again while ending: the process ends now, by the signal's default action
        // (delivered once this handler returns).
        setDisposition(signal, SIG_DFL);
        raise(signal);
        return;
    }
    requested = signal;
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing else can go wrong worth handling here.
    static_cast<void>(!write(pipeEnds[1], &byte, 1));
    errno = saved;
}

bool makePipe()
{
    if (pipe(pipeEnds.data()) != 0) {
        return false;
    }
    for (const int end : pipeEnds) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

void EndRequests::catchFromNow()
{
    std::signal(SIGPIPE, SIG_IGN);
    if (pipeEnds[0] >= 0 || !makePipe()) {
        return; // caught already, or no pipe: the signals keep their default action
    }
    for (const int signal : endSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        setDisposition(signal, onEndSignal);
    }
}

EndRequests::EndRequests(QCoreApplication &app)
{
    if (pipeEnds[0] < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
}

EndRequests::~EndRequests() = default;

void EndRequests::endAsRequested()
{
    const int signal = requested;
    if (signal == 0) {
        return;
    }
    std::fflush(nullptr);
    setDisposition(signal, SIG_DFL);
    raise(signal);
}

} // namespace moltiva
