// What one HTTP GET is made with, and how it ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include "app/http_reply.h"

namespace moltiva {

// Whom a transfer's TLS peer must be trusted by.
enum class Trust {
    system,         // the system's CAs
    extraOnly,      // the extra CAs alone
    extraAndSystem, // both (on Windows the system's alone: Schannel takes one or the other)
};

struct TransferSettings {
    QUrl url; // absolute http or https
    Trust trust = Trust::system;
    QByteArray extraCaPem;
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    // The limit without progress once the connection is up, and for the connection itself.
    std::chrono::milliseconds inactivity{30000};
    // When the whole exchange must have ended, and how long it was given (for the text).
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds exchangeTimeout{60000};
    // Entries "host:port:address[,address...]" answered instead of the name lookup.
    std::vector<std::string> resolve{};
};

// How a transfer ended: a reply as received (body still in its content coding), or the
// failure's text.
struct TransferResult {
    std::optional<HttpReply> reply;
    std::string failure;
    // The TLS peer was not trusted: nothing was sent, so the request may be made again.
    bool untrustedPeer = false;
};

} // namespace moltiva
