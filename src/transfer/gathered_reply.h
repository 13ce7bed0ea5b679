// What an attempt's callbacks gather: the reply's head and body, the proxy's answer, progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <curl/curl.h>

#include "core/reply_head.h"
#include "transfer/transfer_settings.h"

namespace moltiva::curl_detail {

using SteadyClock = std::chrono::steady_clock;

// What the callbacks gather on the worker thread while the transfer runs.
struct Gathered {
    explicit Gathered(TransferSettings &transfer)
        : settings(transfer), host(transfer.url.host().toStdString())
    {
    }

    // The transfer's settings, shared by its attempts; a transfer made ahead replaces them with
    // its request's once connected.
    TransferSettings &settings;
    std::string host;
    ReplyHead head{host, settings.maxHeadBytes};
    QByteArray body;
    // Set by a callback that stopped the transfer; wins over libcurl's own text.
    std::optional<std::string> failure;
    // The proxy's answer to CONNECT ("403 Forbidden"), for the text of a refused tunnel, and
    // the bytes of its head so far.
    std::optional<std::string> proxyAnswer;
    std::size_t proxyHeadBytes = 0;
    bool connected = false;
    SteadyClock::time_point lastProgress = SteadyClock::now();
    // Some byte of a reply (a head line or the body) has arrived.
    bool replyBegun = false;
    // Since when the body's pace is measured (the end of the last head), and what came since.
    std::optional<SteadyClock::time_point> paceSince;
    std::size_t paceBytes = 0;
    bool *raceWon = nullptr; // shared by the attempts of one transfer
    bool won = false;
    // A transfer made ahead of its request: where the request comes from.
    RequestGate *ahead = nullptr;
    CURL *easy = nullptr;

    std::string bodyTooLarge() const;

    // One line of a header block, CRLF included. False stops the transfer.
    bool headerLine(std::string_view line);

    // One line of the proxy's reply to CONNECT, which arrives before the tunnel is up. Only its
    // status line is kept, cut short and without its line end: it goes into a failure text.
    bool proxyLine(std::string_view line);

    // Waits for the request of a transfer made ahead and makes it the one that is sent. False
    // when none comes: the transfer ends without sending anything.
    bool takeRequest();

    bool bodyBytes(std::string_view bytes);

    HttpReply reply() const;
};

// libcurl's callbacks, each given the attempt's Gathered.
std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user);
std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user);
// The connection is up (TCP, a proxy's tunnel and TLS): the request is about to leave. The
// first attempt to get here wins the race; any other is stopped before it sends a byte.
int onConnected(void *user, char *, char *, int, int);

} // namespace moltiva::curl_detail
