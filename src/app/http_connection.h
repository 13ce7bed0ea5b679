// One HTTP GET on a connection of its own, within size and time limits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "app/http_reply.h"
#include "core/http_response_parser.h"

namespace moltiva {

// One GET on a connection of its own, read with HttpResponseParser: the header blocks and the
// body stay within their limits whatever the peer sends. The request carries Host,
// User-Agent, Accept-Encoding: gzip and Connection: close, nothing else: no locale and never
// credentials, whatever the address or a 401 asks. It fails when nothing arrives for
// `inactivity`, and when it has not ended by `deadline`.
class HttpConnection final : public QObject {
    Q_OBJECT

public:
    struct Settings {
        // Empty: the system's CAs, found on demand by the TLS library.
        QList<QSslCertificate> trusted;
        HttpResponseParser::Limits limits;
        std::chrono::milliseconds inactivity{30000};
        // When the whole exchange must have ended, and how long it was given (for the text).
        std::chrono::steady_clock::time_point deadline;
        std::chrono::milliseconds exchangeTimeout{60000};
    };

    // `url` is an absolute http or https address.
    HttpConnection(QUrl url, Settings settings);
    ~HttpConnection() override;

    // Connects and sends the request; finished() follows exactly once.
    void start();

    // After finished(): the reply, or GeneralFailure with the reason.
    [[nodiscard]] HttpReply reply() const;
    // After finished(): whether the TLS handshake failed (the peer was not trusted, or spoke
    // no TLS the client accepts).
    [[nodiscard]] bool handshakeFailed() const { return handshakeFailed_; }

Q_SIGNALS:
    void finished();

private:
    void watchSocket();
    void sendRequest();
    void readAvailable();
    void socketFailed(QAbstractSocket::SocketError error);
    void fail(std::string what);
    void end();

    QUrl url_;
    Settings settings_;
    HttpResponseParser parser_;
    QAbstractSocket *socket_ = nullptr; // a child of this object
    QTimer inactivity_;
    QTimer deadline_;
    std::optional<std::string> failure_;
    bool handshakeFailed_ = false;
    bool ended_ = false;
};

} // namespace moltiva
