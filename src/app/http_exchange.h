// Plain GET requests with the exchange's limits, trust and redirects.
#pragma once

#include <chrono>

#include <QByteArray>
#include <QUrl>
#include <QCoro/QCoroTask>

#include "app/http_reply.h"

namespace moltiva {

struct HttpOptions {
    // PEM text of CAs trusted in addition to the system's, for the host of the address a
    // request starts at only (the store's); read at each request.
    QByteArray extraCaPem;
    // A request that makes no progress for this long fails.
    std::chrono::milliseconds transferTimeout{30000};
    // A request that has no whole reply this long after it started, redirects included, fails.
    std::chrono::milliseconds exchangeTimeout{60000};
    // A body larger than this, as received or once decoded, fails.
    qint64 maxBodyBytes = 1024 * 1024;
};

// Plain GET requests. Each request (and each redirect it follows) has a connection of its
// own, closed once the reply has been read (HttpConnection). The request carries only the
// headers the exchange needs and never credentials; the reply's header blocks may hold
// 64 KiB in all; gzip bodies are decoded here, whole and checked, or the request fails.
// Redirects (301, 302, 303, 307, 308) are followed here as redirect_policy.h allows: at most
// 5 in a row, never from https to http. TLS peers are always verified. Failures to get a whole,
// well-formed reply in time are GeneralFailure; HTTP error statuses are replies like any other.
//
// Extra CAs are trusted for the host the request starts at, never for another host a
// redirect reaches: that one gets the system's CAs alone. For the starting host, a connection
// first trusts the extra CAs alone; only when that handshake fails is it made again trusting
// the system's CAs as well, which are then read once per process on a worker thread. Naming
// any CA turns off the TLS library's on-demand lookup of the system's CAs, and reading them
// all takes hundreds of milliseconds, so a store whose certificate comes from an extra CA
// never pays for them.
class HttpExchange {
public:
    explicit HttpExchange(HttpOptions options = {});

    // `url` must be an absolute http or https address (std::invalid_argument otherwise). The
    // exchange may be destroyed while the request runs.
    QCoro::Task<HttpReply> get(QUrl url) const;

private:
    HttpOptions options_;
};

} // namespace moltiva
