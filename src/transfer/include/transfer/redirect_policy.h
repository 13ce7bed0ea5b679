// Which redirects the HTTP exchange follows: at most 5 in a row, no loops, never from https
// to http, only to absolute http(s) addresses.
#pragma once

#include <QList>
#include <QUrl>

#include "transfer/http_reply.h"

namespace moltiva {

// The statuses that redirect: 301, 302, 303, 307 and 308.
[[nodiscard]] bool isRedirectStatus(int status);

// An http or https address.
[[nodiscard]] bool isHttpScheme(const QUrl &url);

// What is actually requested: the fragment never leaves the client.
[[nodiscard]] QUrl requestTarget(const QUrl &url);

// The redirects of one request, from the address it started at.
class RedirectChain {
public:
    explicit RedirectChain(const QUrl &start);

    // Where the redirect `reply` to a request for `from` leads, after the checks that keep the
    // chain short, loop-free and never less secure than where it started; GeneralFailure when
    // one of them refuses it, which fails the request (HttpExchange::get) as a failed transfer
    // does.
    QUrl follow(const QUrl &from, const HttpReply &reply);

private:
    QList<QUrl> visited_;
};

} // namespace moltiva
