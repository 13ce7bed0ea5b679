// Every request's limits and trust: the time limits, the body's size and pace, the extra CAs.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

#include "transfer/transfer_limits.h"

namespace moltiva {

// What an HttpExchange makes its requests with. The program's own requests (the status lookup
// and the reset) take the limits' defaults below (transfer_limits.h): main sets only the extra
// CA, from the build. Tests shorten the limits.
struct HttpOptions {
    // PEM text of CAs trusted in addition to the system's, for the host of the address a
    // request starts at only (the store's); read at each request.
    QByteArray extraCaPem;
    // A connection that is not up within this long fails, and so does a request that then makes
    // no progress for this long (the transfer's `inactivity`).
    std::chrono::milliseconds inactivityTimeout{limits::defaultInactivity};
    // A request that has no whole reply this long after it started, redirects included, fails.
    std::chrono::milliseconds exchangeTimeout{limits::defaultExchange};
    // A body larger than this, as received or once decoded, fails.
    qint64 maxBodyBytes = limits::defaultBodyBytes;
    // Once a reply's head is whole, a body that brings less than `slowestBody` bytes per second
    // over a window of this length fails: a trickle cannot hold the reply until the deadline.
    std::chrono::milliseconds bodyPaceWindow{limits::defaultBodyPaceWindow};
    std::size_t slowestBody = limits::defaultSlowestBody;
    // For tests: entries "host:port:address[,address...]" answered instead of the system's
    // name lookup (libcurl's resolve list).
    std::vector<std::string> resolve{};
    // For tests: the proxy entries tried instead of those the platform names ("http://host:port"
    // or nullopt for a direct connection), in this order.
    std::optional<std::vector<std::optional<std::string>>> proxies{};
    // A connection made ahead (connectAhead) that has been up this long without its request is
    // closed; the request, if it comes later, makes its own.
    std::chrono::milliseconds requestHold{limits::defaultRequestHold};
};

} // namespace moltiva
