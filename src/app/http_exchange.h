#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QCoro/QCoroTask>

namespace moltiva {

// A whole HTTP reply: any status code, the headers as received and the body after any
// content decoding.
struct HttpReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of this name, found without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct HttpOptions {
    // PEM text of CAs trusted in addition to the system's; read at each request.
    QByteArray extraCaPem;
    // A request that makes no progress for this long fails.
    std::chrono::milliseconds transferTimeout{30000};
    // A body larger than this, as received or once decoded, fails.
    qint64 maxBodyBytes = 1024 * 1024;
};

// Plain GET requests. Each request (and each redirect it follows) has a client and a
// connection of its own, closed once the reply has been read. The client sends only the
// standard headers; gzip bodies are decoded here, whole and checked, or the request fails.
// Redirects (301, 302, 303, 307, 308) are followed here, at most 5 in a row, never from
// https to http. TLS peers are always verified. Failures to get a whole, well-formed reply
// are GeneralFailure; HTTP error statuses are replies like any other.
//
// With extra CAs, a connection first trusts them alone; only when that handshake fails is it
// made again trusting the system's CAs as well, which are then read once per process on a
// worker thread. Naming any CA turns off the TLS library's on-demand lookup of the system's
// CAs, and reading them all takes hundreds of milliseconds, so a store whose certificate
// comes from an extra CA never pays for them.
class HttpExchange {
public:
    explicit HttpExchange(HttpOptions options = {});

    // `url` must be an absolute http or https address (std::invalid_argument otherwise). The
    // exchange may be destroyed while the request runs.
    QCoro::Task<HttpReply> get(QUrl url) const;

private:
    HttpOptions options_;
};

} // namespace moltiva
