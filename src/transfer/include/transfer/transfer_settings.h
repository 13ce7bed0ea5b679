// What one HTTP GET is made with, and how it ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include "transfer/http_reply.h"

namespace moltiva {

// Whom a transfer's TLS peer must be trusted by.
enum class Trust {
    system,    // the system's CAs
    extraOnly, // the extra CAs alone
    // The system's and the extra CAs together where the TLS library combines them; on Windows
    // the system's alone (Schannel takes one or the other).
    systemAndExtraIfCombinable,
};

// One transfer's settings. Every member is set by the exchange (settingsFor in
// http_exchange.cpp) from its HttpOptions (http_options.h), whose defaults are the limits of
// transfer_limits.h.
struct TransferSettings {
    QUrl url; // absolute http or https
    Trust trust = Trust::system;
    QByteArray extraCaPem;
    std::size_t maxHeadBytes{};
    std::size_t maxBodyBytes{};
    // The limit without progress once the connection is up, and for the connection itself.
    std::chrono::milliseconds inactivity{};
    // When the whole exchange must have ended, and how long it was given (for the text).
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds exchangeTimeout{};
    // Entries "host:port:address[,address...]" answered instead of the name lookup.
    std::vector<std::string> resolve{};
    // Proxy entries tried instead of those the platform names (nullopt: a direct connection).
    std::optional<std::vector<std::optional<std::string>>> proxies{};
    // Once a head is whole, the body must bring `slowestBody` bytes a second over each window.
    std::chrono::milliseconds bodyPaceWindow{};
    std::size_t slowestBody{};
    // How long a transfer made ahead of its request waits, once connected, for that request.
    std::chrono::milliseconds requestHold{};

    // A copy that shares no data with this one: Qt's values share theirs between copies, with
    // reference counts that another thread must not touch behind the one that made them.
    [[nodiscard]] TransferSettings unshared() const
    {
        TransferSettings copy = *this;
        copy.url = QUrl(url.toString(QUrl::FullyEncoded));
        copy.extraCaPem = QByteArray(extraCaPem.constData(), extraCaPem.size());
        return copy;
    }
};

// Where a transfer made ahead of its request (a connection to the request's origin, made
// before the request's address is known) waits for that request: one thread gives the request,
// the thread making the transfer takes it once its connection is up. Inline, so the transfer
// module uses it without linking anything of the program.
class RequestGate {
public:
    // Hands over the request. False when the gate has closed: the transfer ended or stopped
    // waiting, and the request needs a transfer of its own.
    bool give(const TransferSettings &request)
    {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        request_ = request.unshared();
        changed_.notify_all();
        return true;
    }

    // The request, once given; nothing when the gate closes first or `limit` passes, which
    // closes it.
    std::optional<TransferSettings> take(std::chrono::steady_clock::time_point limit)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, limit, [this] { return request_.has_value() || closed_; });
        if (!request_) {
            closed_ = true;
        }
        return request_;
    }

    // No request is given from now on (a given one stays).
    void close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<TransferSettings> request_;
    bool closed_ = false;
};

// How a transfer ended: a reply (its body without its content coding, undone on the transfer's
// thread; a redirect's body as received), or the failure's text.
struct TransferResult {
    std::optional<HttpReply> reply;
    std::string failure;
    // The TLS peer was not trusted: nothing was sent, so the request may be made again.
    bool untrustedPeer = false;
    // The connection was up, so the request went out on it.
    bool connected = false;
    // Some byte of a reply had arrived.
    bool replyBegun = false;
    // The peer closed or reset the connection after it was up and before any byte of a reply:
    // never set when a time limit, the deadline or a stop ended the transfer.
    bool dropped = false;
};

// What the owner of the transfers shares with each of them: the order to stop, which wakes every
// transfer wherever it waits, and the count of blocking calls (a name lookup, a proxy query)
// still running on threads of their own. Inline, so the transfer code uses it without linking
// anything of the program.
class TransferControl {
public:
    [[nodiscard]] bool stopping() const { return stopping_.load(); }

    // Every transfer ends as soon as it next looks, and every waiter registered is woken now.
    void stop()
    {
        const std::lock_guard lock(mutex_);
        stopping_.store(true);
        for (const auto &wake : wakers_) {
            wake();
        }
    }

    // While it lives, stop() calls `wake` (under a lock: what `wake` touches stays alive until
    // the registration ends).
    class Waking {
    public:
        Waking(TransferControl &control, std::function<void()> wake) : control_(control)
        {
            const std::lock_guard lock(control_.mutex_);
            at_ = control_.wakers_.insert(control_.wakers_.end(), std::move(wake));
        }
        ~Waking()
        {
            const std::lock_guard lock(control_.mutex_);
            control_.wakers_.erase(at_);
        }
        Waking(const Waking &) = delete;
        Waking &operator=(const Waking &) = delete;

    private:
        TransferControl &control_;
        std::list<std::function<void()>>::iterator at_;
    };

    // A blocking call's thread counts itself while it runs.
    void callStarted() { ++callsRunning_; }
    void callEnded() { --callsRunning_; }
    [[nodiscard]] int callsRunning() const { return callsRunning_.load(); }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<int> callsRunning_{0};
    std::mutex mutex_;
    std::list<std::function<void()>> wakers_;
};

} // namespace moltiva
