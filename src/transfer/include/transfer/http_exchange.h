// Plain GET requests with the exchange's limits, trust and redirects.
#pragma once

#include <QUrl>
#include <QCoro/QCoroTask>

#include "transfer/http_options.h"
#include "transfer/http_reply.h"
#include "transfer/transfers.h"

namespace moltiva {

// Plain GET requests, each (and each redirect it follows) one libcurl transfer on a
// connection of its own, made on a worker thread by the program's transfers (transfers.h). The
// request carries only the headers the exchange needs and never credentials; the reply's header
// blocks may hold 64 KiB in all; gzip bodies are decoded on the transfer's thread, whole and
// checked, or the request fails. Redirects (301, 302, 303, 307, 308) are followed here as
// redirect_policy.h allows: at most 5 in a row, never from https to http. TLS peers are always
// verified, with TLS 1.2 or later. A name with several addresses has them tried in turn (and both
// IP families at once); the proxy is the one the platform names. Failures to get a whole,
// well-formed reply in time are GeneralFailure; HTTP error statuses are replies like any other.
// The 64 KiB, the 5 redirects and the TLS minimum are named in transfer_limits.h.
//
// Extra CAs are trusted for the host the request starts at, never for another host a
// redirect reaches: that one gets the system's CAs alone. For the starting host, a transfer
// first trusts the extra CAs alone; only when the peer is not trusted by them is it made again
// trusting the system's CAs as well. A store whose certificate comes from an extra CA never
// pays for reading the system's CAs.
class HttpExchange {
public:
    // `transfers` outlives the exchange and every request it makes.
    explicit HttpExchange(Transfers &transfers, HttpOptions options = {});

    // `url` must be an absolute http or https address (std::invalid_argument otherwise: a
    // programming error, which no recovery catches; runDetached writes it on the console). The
    // exchange may be destroyed while the request runs. With Reuse::connectionMadeAhead the
    // request (not a redirect it follows) may go on the connection made ahead, and is sent
    // twice when that connection fails before any byte of a reply: only for a request that is
    // safe to repeat.
    QCoro::Task<HttpReply> get(QUrl url, Reuse reuse = Reuse::never) const;

    // Starts the connection that the next get() of an address on `url`'s origin that may reuse
    // it will use: the proxy query, the name lookup, TCP and TLS run now, on a worker thread,
    // and that get() sends its request as soon as the connection is up (Transfers's
    // transferAhead).
    // Never blocks. Only https addresses are connected ahead: a plain http request through a
    // proxy names the whole address, and whether a proxy is used is decided at the transfer.
    void connectAhead(const QUrl &url) const;

    [[nodiscard]] const HttpOptions &options() const { return options_; }

private:
    Transfers *transfers_;
    HttpOptions options_;
};

} // namespace moltiva
