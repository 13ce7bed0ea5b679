// The redirect checks of the HTTP exchange.
#include "transfer/redirect_policy.h"

#include <optional>

#include "core/errors.h"
#include "transfer/transfer_limits.h"

namespace moltiva {

// Decides whether a reply redirects and where to. A RedirectChain starts with its request's
// address in `visited_`, and follow() adds a target only after every check has passed, so a
// refusal leaves the chain unchanged.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

QUrl requestTarget(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

RedirectChain::RedirectChain(const QUrl &start) : visited_{requestTarget(start)} {}

QUrl RedirectChain::follow(const QUrl &from, const HttpReply &reply)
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
    // The start counts in `visited_`: the fifth redirect finds 5 entries and passes, the sixth
    // finds 6 and throws.
    if (visited_.size() > limits::redirectsInARow) {
        throw GeneralFailure("Redirect limit exceeded");
    }
    // Compared without fragments, so a redirect that changes only the fragment counts as a loop.
    if (visited_.contains(requestTarget(target))) {
        throw GeneralFailure("Redirect loop detected");
    }
    visited_.append(requestTarget(target));
    return target;
}

} // namespace moltiva
