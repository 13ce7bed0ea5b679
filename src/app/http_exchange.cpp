// Plain GET requests: trust, redirects, time limits and the body's content coding.
#include "app/http_exchange.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QFuture>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include "core/gzip_body.h"
#include "app/http_connection.h"
#include "app/redirect_policy.h"
#include "core/errors.h"

namespace moltiva {
namespace {

// Resumes the coroutine from the event loop. A connection's finished signal resumes the
// awaiting coroutine from inside the signal, where the connection must not be destroyed.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

std::string text(const QString &value)
{
    return value.toStdString();
}

// What a request does when its TLS handshake fails: fail, or hand back no reply so that the
// request can be made again trusting more CAs.
enum class OnHandshakeFailure { fail, giveNoReply };

// The system's CAs, read once per process on a worker thread: it takes hundreds of ms.
QFuture<QList<QSslCertificate>> systemCaCertificates()
{
    static const QFuture<QList<QSslCertificate>> loading = [] {
        auto promise = std::make_shared<QPromise<QList<QSslCertificate>>>();
        QFuture<QList<QSslCertificate>> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise] {
            promise->addResult(QSslConfiguration::systemCaCertificates());
            promise->finish();
        });
        return future;
    }();
    return loading;
}

// One request on a connection of its own, trusting `trusted` (empty: the system's CAs); a
// redirect comes back as a reply. No reply only for a failed handshake with giveNoReply.
QCoro::Task<std::optional<HttpReply>> fetchTrusting(QUrl url, HttpOptions options,
                                                    QList<QSslCertificate> trusted,
                                                    OnHandshakeFailure onHandshakeFailure,
                                                    std::chrono::steady_clock::time_point deadline)
{
    HttpConnection connection(
        url, {.trusted = trusted,
              .limits = {.maxBodyBytes = static_cast<std::size_t>(options.maxBodyBytes)},
              .inactivity = options.transferTimeout,
              .deadline = deadline,
              .exchangeTimeout = options.exchangeTimeout});
    // Listening before the start: the connection may end at once.
    auto finished = qCoro(&connection, &HttpConnection::finished);
    connection.start();
    co_await std::move(finished);
    co_await NextEventLoopTurn{};
    if (connection.handshakeFailed() && onHandshakeFailure == OnHandshakeFailure::giveNoReply) {
        co_return std::nullopt;
    }
    co_return connection.reply();
}

// One request as the options say whom to trust: the system's CAs, or for the store's host
// the extra CAs alone and, if the handshake fails, the system's and the extra CAs together.
QCoro::Task<HttpReply> fetchOnce(QUrl url, HttpOptions options, QString storeHost,
                                 std::chrono::steady_clock::time_point deadline)
{
    if (options.extraCaPem.isEmpty() || url.host() != storeHost) {
        co_return *co_await fetchTrusting(url, options, {}, OnHandshakeFailure::fail, deadline);
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromData(options.extraCaPem, QSsl::Pem);
    std::optional<HttpReply> reply =
        co_await fetchTrusting(url, options, extra, OnHandshakeFailure::giveNoReply, deadline);
    if (!reply) {
        // The peer may be trusted through a system CA. Nothing was sent before the
        // handshake, so the request is made anew.
        const QList<QSslCertificate> system = co_await systemCaCertificates();
        reply = co_await fetchTrusting(url, options, system + extra, OnHandshakeFailure::fail,
                                       deadline);
    }
    co_return std::move(*reply);
}

// The body without its content coding. Only gzip is asked for; identity needs nothing.
QByteArray decodedBody(const HttpReply &reply, const QUrl &url, qint64 limit)
{
    const QByteArray coding =
        reply.header("Content-Encoding").value_or(QByteArray()).trimmed().toLower();
    if (coding.isEmpty() || coding == "identity" || reply.body.isEmpty()) {
        return reply.body;
    }
    if (coding != "gzip" && coding != "x-gzip") {
        throw GeneralFailure(
            "The reply from " + text(url.host()) +
            " has a content coding that was not asked for: " + coding.toStdString());
    }
    return QByteArray::fromStdString(gunzipBody(
        std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())),
        static_cast<std::size_t>(limit)));
}

} // namespace

HttpExchange::HttpExchange(HttpOptions options) : options_(std::move(options)) {}

QCoro::Task<HttpReply> HttpExchange::get(QUrl url) const
{
    // Copied before the first suspension: nothing below touches the exchange itself.
    const HttpOptions options = options_;
    if (!url.isValid() || url.isRelative() || !isHttpScheme(url) || url.host().isEmpty()) {
        throw std::invalid_argument("HttpExchange::get needs an absolute http(s) address, not " +
                                    text(url.toString()));
    }
    const auto deadline = std::chrono::steady_clock::now() + options.exchangeTimeout;
    const QString storeHost = url.host();
    RedirectChain redirects(url);
    for (;;) {
        HttpReply reply = co_await fetchOnce(url, options, storeHost, deadline);
        if (!isRedirectStatus(reply.status)) {
            reply.body = decodedBody(reply, url, options.maxBodyBytes);
            co_return reply;
        }
        url = redirects.follow(url, reply);
    }
}

} // namespace moltiva
