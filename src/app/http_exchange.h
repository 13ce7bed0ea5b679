#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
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
    // Trusted in addition to the system's CAs.
    QList<QSslCertificate> extraCaCertificates;
    // A request that makes no progress for this long fails.
    std::chrono::milliseconds transferTimeout{30000};
    // A body larger than this, counted after decompression, fails.
    qint64 maxBodyBytes = 1024 * 1024;
};

// Plain GET requests. Each request (and each redirect it follows) has a client and a
// connection of its own, closed once the reply has been read. The client adds only its
// standard headers; gzip replies are decompressed with the toolkit's bomb check. Redirects
// (301, 302, 303, 307, 308) are followed here, at most 5 in a row, never from https to http.
// TLS peers are always verified. Failures to get a whole, well-formed reply are
// GeneralFailure; HTTP error statuses are replies like any other.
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
