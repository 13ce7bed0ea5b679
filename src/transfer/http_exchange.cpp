// Plain GET requests: trust, redirects, time limits and the body's content coding.
#include "transfer/http_exchange.h"

#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "transfer/redirect_policy.h"

namespace moltiva {
namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

TransferSettings settingsFor(const QUrl &url, const HttpOptions &options, Trust trust,
                             std::chrono::steady_clock::time_point deadline)
{
    return TransferSettings{.url = url,
                            .trust = trust,
                            .extraCaPem = options.extraCaPem,
                            .maxHeadBytes = limits::headBytes,
                            .maxBodyBytes = static_cast<std::size_t>(options.maxBodyBytes),
                            .inactivity = options.inactivityTimeout,
                            .deadline = deadline,
                            .exchangeTimeout = options.exchangeTimeout,
                            .resolve = options.resolve,
                            .proxies = options.proxies,
                            .bodyPaceWindow = options.bodyPaceWindow,
                            .slowestBody = options.slowestBody,
                            .requestHold = options.requestHold};
}

// Whom a request to `url` first trusts: for the store's host with extra CAs, those alone.
Trust firstTrust(const QUrl &url, const HttpOptions &options, const QString &storeHost)
{
    return options.extraCaPem.isEmpty() || url.host() != storeHost ? Trust::system
                                                                   : Trust::extraOnly;
}

// Every way a request can fail becomes this GeneralFailure with its text: the status lookup's
// one catch logs it as "Exception ..." and shows the stored state; the reset's reaches the
// console through runDetached, and no dialog opens.
HttpReply replyOf(TransferResult result)
{
    if (!result.reply) {
        throw GeneralFailure(result.failure);
    }
    return std::move(*result.reply);
}

// One request as the options say whom to trust: the system's CAs, or for the store's host
// the extra CAs alone and, if the peer is not trusted by them, the system's and the extra
// CAs together.
QCoro::Task<HttpReply> fetchOnce(const Transfers *transfers, QUrl url, HttpOptions options,
                                 QString storeHost, std::chrono::steady_clock::time_point deadline,
                                 Reuse reuse)
{
    if (firstTrust(url, options, storeHost) == Trust::system) {
        co_return replyOf(co_await transfers->transfer(
            settingsFor(url, options, Trust::system, deadline), reuse));
    }
    TransferResult result =
        co_await transfers->transfer(settingsFor(url, options, Trust::extraOnly, deadline), reuse);
    if (result.untrustedPeer) {
        // The peer may be trusted through a system CA. Nothing was sent before the
        // handshake, so the request is made anew.
        result = co_await transfers->transfer(
            settingsFor(url, options, Trust::systemAndExtraIfCombinable, deadline), Reuse::never);
    }
    co_return replyOf(std::move(result));
}

bool isAbsoluteHttpAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && isHttpScheme(url) && !url.host().isEmpty();
}

} // namespace

HttpExchange::HttpExchange(Transfers &transfers, HttpOptions options)
    : transfers_(&transfers), options_(std::move(options))
{
}

QCoro::Task<HttpReply> HttpExchange::get(QUrl url, Reuse reuse) const
{
    // Copied before the first suspension: nothing below touches the exchange itself.
    const Transfers *transfers = transfers_;
    const HttpOptions options = options_;
    if (!isAbsoluteHttpAddress(url)) {
        throw std::invalid_argument("HttpExchange::get needs an absolute http(s) address, not " +
                                    text(url.toString()));
    }
    const auto deadline = std::chrono::steady_clock::now() + options.exchangeTimeout;
    const QString storeHost = url.host();
    RedirectChain redirects(url);
    for (;;) {
        HttpReply reply = co_await fetchOnce(transfers, url, options, storeHost, deadline, reuse);
        // A redirect's target is another request: only the first may use the connection.
        reuse = Reuse::never;
        if (!isRedirectStatus(reply.status)) {
            co_return reply;
        }
        url = redirects.follow(url, reply);
    }
}

void HttpExchange::connectAhead(const QUrl &url) const
{
    if (!isAbsoluteHttpAddress(url) || url.scheme() != QLatin1String("https")) {
        return;
    }
    // The deadline only bounds the connection while no request has come: the request brings
    // its own.
    transfers_->transferAhead(
        settingsFor(url, options_, firstTrust(url, options_, url.host()),
                    std::chrono::steady_clock::now() + options_.exchangeTimeout));
}

} // namespace moltiva
