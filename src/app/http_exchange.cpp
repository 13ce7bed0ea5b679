#include "app/http_exchange.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <coroutine>
#include <stdexcept>
#include <string>

#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include "app/gzip_body.h"
#include "core/errors.h"

namespace moltiva {
namespace {

constexpr int maxRedirectsInARow = 5;

// Resumes the coroutine from the event loop. A reply's finished signal resumes the awaiting
// coroutine from inside the signal, where the reply and its manager must not be destroyed.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

bool isHttpScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The errors the toolkit reports for a complete reply with a 4xx or 5xx status. Such a reply
// is a reply, not a failure.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// What is actually requested: the fragment never leaves the client.
QUrl requestTarget(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

std::string text(const QString &value)
{
    return value.toStdString();
}

// A handshake that failed while only the extra CAs were trusted.
class HandshakeFailed : public GeneralFailure {
public:
    using GeneralFailure::GeneralFailure;
};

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

// `trusted` empty: the system's CAs, found on demand by the TLS library.
QNetworkRequest makeRequest(const QUrl &url, const HttpOptions &options,
                            const QList<QSslCertificate> &trusted)
{
    QNetworkRequest request(requestTarget(url));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The standard header, set here so that the toolkit leaves gzip bodies to decodedBody():
    // its own decoding takes a stream cut short for a whole, shorter body.
    request.setRawHeader("Accept-Encoding", "gzip");
    // The toolkit reads 0 as "no timeout", so the shortest timeout is 1 ms.
    request.setTransferTimeout(
        static_cast<int>(std::clamp<long long>(options.transferTimeout.count(), 1, INT_MAX)));
    if (!trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        request.setSslConfiguration(tls);
    }
    return request;
}

// One request on a client of its own, trusting `trusted` (empty: the system's CAs); a
// redirect comes back as a reply.
QCoro::Task<HttpReply> fetchTrusting(QUrl url, HttpOptions options,
                                     QList<QSslCertificate> trusted, bool mayRetry)
{
    QByteArray body;
    bool tooLarge = false;
    const qint64 limit = options.maxBodyBytes;
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(makeRequest(url, options, trusted));
    // The body is read as it arrives so that an oversized one stops the transfer early.
    const QMetaObject::Connection collecting =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &tooLarge, limit] {
            body.append(reply->readAll());
            if (body.size() > limit) {
                tooLarge = true;
                reply->abort();
            }
        });
    co_await reply;
    QObject::disconnect(collecting);
    co_await NextEventLoopTurn{};

    if (reply->isOpen()) {
        body.append(reply->readAll());
    }
    if (tooLarge || body.size() > limit) {
        throw GeneralFailure("The reply from " + text(url.host()) + " is larger than " +
                             std::to_string(limit) + " bytes");
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw GeneralFailure("No progress from " + text(url.host()) + " for " +
                             std::to_string(options.transferTimeout.count()) + " ms");
    }
    if (error == QNetworkReply::SslHandshakeFailedError && mayRetry) {
        throw HandshakeFailed(text(reply->errorString()));
    }
    if (error != QNetworkReply::NoError &&
        !(statusAttribute.isValid() && isHttpStatusError(error))) {
        throw GeneralFailure(text(reply->errorString()));
    }
    if (!statusAttribute.isValid() || statusAttribute.toInt() < 100) {
        throw GeneralFailure("Malformed status line in the reply from " + text(url.host()));
    }
    co_return HttpReply{statusAttribute.toInt(), reply->rawHeaderPairs(), body};
}

// One request as the options say whom to trust: the system's CAs, or the extra CAs alone
// and, if the handshake fails, the system's and the extra CAs together.
QCoro::Task<HttpReply> fetchOnce(QUrl url, HttpOptions options)
{
    if (options.extraCaPem.isEmpty()) {
        co_return co_await fetchTrusting(url, options, {}, false);
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromData(options.extraCaPem, QSsl::Pem);
    try {
        co_return co_await fetchTrusting(url, options, extra, true);
    } catch (const HandshakeFailed &) {
        // The peer may be trusted through a system CA. Nothing was sent before the
        // handshake, so the request is made anew below.
    }
    const QList<QSslCertificate> system = co_await systemCaCertificates();
    co_return co_await fetchTrusting(url, options, system + extra, false);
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

// Where a redirect leads, after the checks that keep a chain of redirects short, loop-free
// and never less secure than where it started.
QUrl redirectTarget(const QUrl &from, const HttpReply &reply, QList<QUrl> *visited)
{
    const std::optional<QByteArray> location = reply.header("Location");
    if (!location || location->trimmed().isEmpty()) {
        throw GeneralFailure("Redirect without a Location header");
    }
    const QUrl target = from.resolved(QUrl(QString::fromUtf8(location->trimmed())));
    if (!target.isValid() || !isHttpScheme(target) || target.host().isEmpty()) {
        throw GeneralFailure("Redirect to an unsupported address: " + location->toStdString());
    }
    if (from.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        throw GeneralFailure("Redirect from https to http refused");
    }
    if (visited->size() > maxRedirectsInARow) {
        throw GeneralFailure("Redirect limit exceeded");
    }
    if (visited->contains(requestTarget(target))) {
        throw GeneralFailure("Redirect loop detected");
    }
    visited->append(requestTarget(target));
    return target;
}

} // namespace

std::optional<QByteArray> HttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

HttpExchange::HttpExchange(HttpOptions options) : options_(std::move(options)) {}

QCoro::Task<HttpReply> HttpExchange::get(QUrl url) const
{
    // Copied before the first suspension: nothing below touches the exchange itself.
    const HttpOptions options = options_;
    if (!url.isValid() || url.isRelative() || !isHttpScheme(url) || url.host().isEmpty()) {
        throw std::invalid_argument("HttpExchange::get needs an absolute http(s) address, not " +
                                    text(url.toString()));
    }
    QList<QUrl> visited{requestTarget(url)};
    for (;;) {
        HttpReply reply = co_await fetchOnce(url, options);
        if (!isRedirectStatus(reply.status)) {
            reply.body = decodedBody(reply, url, options.maxBodyBytes);
            co_return reply;
        }
        url = redirectTarget(url, reply, &visited);
    }
}

} // namespace moltiva
