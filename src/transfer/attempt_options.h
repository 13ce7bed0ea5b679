// One attempt at a transfer: its easy handle, set with every libcurl option it is made with.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <curl/curl.h>

#include "curl_handles.h"
#include "gathered_reply.h"
#include "proxy_ways.h"
#include "transfer/transfer_settings.h"

namespace moltiva::curl_detail {

// One attempt at the transfer: an easy handle with its settings and what it gathers.
class Attempt {
public:
    Attempt(TransferSettings &settings, const Way &way, const std::optional<std::string> &route,
            std::chrono::milliseconds connectLimit, bool *raceWon, RequestGate *ahead);
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    CURL *easy() const { return easy_.get(); }
    Gathered &gathered() { return gathered_; }
    const Gathered &gathered() const { return gathered_; }
    const char *errors() const { return errors_; }

    bool running = false;
    std::optional<CURLcode> result;

private:
    Gathered gathered_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    List headers_;
    List resolve_;
    QByteArray address_;
    QByteArray extra_;
    char errors_[CURL_ERROR_SIZE] = {};
};

} // namespace moltiva::curl_detail
