// The owner of the program's transfers: their threads, the connection made ahead and their end.
#pragma once

#include <chrono>
#include <memory>

#include <QCoro/QCoroTask>

#include "transfer/transfer_limits.h"
#include "transfer/transfer_settings.h"

namespace moltiva {

// Whether a request may be sent on the connection made ahead of it.
enum class Reuse {
    never,
    connectionMadeAhead, // only a request that is safe to send twice
};

// Runs each GET on a thread of its own: the UI thread never waits on the name lookup, the
// proxy query, the handshake or the CA files. The request carries Host, User-Agent,
// Accept-Encoding: gzip and Connection: close, nothing else: no locale and never credentials,
// whatever the address, a 401 or a proxy's 407 asks. Redirects come back as replies;
// other replies come with their gzip body decoded (content_coding.h).
//
// main creates one, hands it down, and ends it before it returns; it outlives every exchange
// and every request made through it. Nothing here ends by static destruction: a library's exit
// handler (OpenSSL's) never runs while a transfer's thread still uses the library.
class Transfers {
public:
    Transfers();
    // Ends the transfers if end() has not.
    ~Transfers();
    Transfers(const Transfers &) = delete;
    Transfers &operator=(const Transfers &) = delete;

    // One GET on a worker thread. With Reuse::connectionMadeAhead, when the connection made
    // ahead (transferAhead) matches the request's settings (same scheme, host, port, trust, extra
    // CAs, resolve list and limits) and is up or still coming, the request is sent on it; when
    // the peer closed or reset that connection before any byte of a reply (it may close one
    // that waited idle), the request is sent once more on a connection of its own. A time
    // limit, the deadline or a stop ends the request at once. After stop(), every transfer
    // fails at once.
    [[nodiscard]] QCoro::Task<TransferResult> transfer(TransferSettings settings,
                                                       Reuse reuse) const;

    // Starts a transfer to `settings.url`'s origin before its request is known: the proxy query,
    // the name lookup, TCP and TLS happen now, on a worker thread, and the request is sent as
    // soon as a transfer() that may reuse it gives it; one that does not match closes it unused,
    // and so do stop() and `settings.requestHold` without a request once connected. A call
    // whose settings match the transfer already waiting keeps that one; any other replaces it.
    // Never blocks, and may be called before the application object exists.
    void transferAhead(TransferSettings settings);

    // Every transfer ends now: the connection made ahead closes unused, and each running
    // transfer is woken wherever it waits. Never blocks.
    void stop();

    // stop(), then waits at most `bound` for the transfers' threads to end. True when nothing
    // started here runs any more. False when a thread is still inside a call that cannot be
    // interrupted (a name lookup, a proxy query, a revocation check): the process then ends
    // without running the exit handlers, so that nothing such a thread uses is torn down under
    // it (main).
    [[nodiscard]] bool end(std::chrono::milliseconds bound = limits::transfersEnd);

private:
    // What the transfers' threads and the tasks awaiting them share with the owner: it lives
    // until the last of them lets go.
    struct Shared;
    static QCoro::Task<TransferResult> transferOn(std::shared_ptr<Shared> shared,
                                                  TransferSettings settings, Reuse reuse);

    std::shared_ptr<Shared> shared_;
};

} // namespace moltiva
