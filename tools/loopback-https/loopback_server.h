// The loopback HTTP(S) server: requests, replies and a server on 127.0.0.1 that the demo
// store, the benchmark's store and the tests answer through.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

namespace moltiva::loopback {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct Request {
    QByteArray method;
    QByteArray target; // path and query, exactly as sent
    HeaderList headers;
    QByteArray body;

    QByteArray path() const;
    // The first header of this name, found without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// What the server does with a request.
struct Reply {
    enum class Action {
        Respond,         // status line, headers (plus Content-Length and Connection: close), body
        SendRaw,         // write `body` exactly as it is, then close
        CloseConnection, // close without a byte
        Hang,            // keep the connection open and never answer
        ResetConnection, // abort the connection with a TCP reset
    };

    Action action = Action::Respond;
    int status = 200;
    QByteArray reason = "OK";
    HeaderList headers;
    QByteArray body;
    // The action is taken only after this long: a slow server.
    std::chrono::milliseconds delay{0};

    static Reply ok(QByteArray body, QByteArray contentType = {});
    static Reply withStatus(int status, QByteArray reason, QByteArray body);
    static Reply redirect(int status, QByteArray location);
    static Reply gzipped(const QByteArray &plain, QByteArray contentType = {});
    static Reply raw(QByteArray bytes);
    static Reply closeConnection();
    static Reply hang();
    static Reply resetConnection();
};

using Handler = std::function<Reply(const Request &)>;

// An in-process HTTP(S) server on 127.0.0.1, on an ephemeral port unless one is given, driven
// by the calling thread's event loop. Each request goes to the handler; each connection serves
// one request, with Nagle's algorithm off so a reply leaves at once. HTTPS uses a certificate
// for 127.0.0.1 and localhost issued by a private test CA (plain HTTP where
// serverTlsAvailable() is false).
class LoopbackServer {
public:
    enum class Transport { Https, Http };

    // Port 0 picks a free ephemeral port. A port that cannot be had: std::runtime_error.
    // Another address than 127.0.0.1 serves only inside a network namespace of the benchmark's.
    explicit LoopbackServer(Handler handler, Transport transport = Transport::Https,
                            quint16 port = 0,
                            const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // "https://127.0.0.1:<port>" (or http, or the address listened on), without a slash.
    QString baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;
    quint16 port() const;
    // Every request received so far, in order, unless keeping them was turned off.
    QList<Request> requests() const;
    // A long run turns this off so that memory stays flat.
    void setKeepRequests(bool keep);

    // Limits for a server that runs for long (the demo store); by default there are none.
    // A connection that has not sent a whole request this long after it was accepted (the TLS
    // handshake included) is closed. Zero: no limit.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // At most this many connections are open at a time: at the cap the server stops accepting
    // (new ones wait in the system's queue) until one closes. Zero: no cap. When accepting
    // fails (no descriptor left, say), accepting pauses until a connection closes or a moment
    // has passed, instead of failing again at once.
    void setMaxConnections(int count);
    [[nodiscard]] int openConnections() const;
    // Connections accepted so far, and of them those whose TLS handshake completed.
    [[nodiscard]] int acceptedConnections() const;
    [[nodiscard]] int encryptedConnections() const;
    [[nodiscard]] bool isAccepting() const;

    // False in the build that runs under Wine: there Qt's Schannel backend cannot load a
    // server's key (it imports it through PFXImportCertStore, and Wine's import refuses the
    // PKCS #12 blob Qt makes), so every server speaks plain HTTP and tests of TLS itself skip.
    static bool serverTlsAvailable();

    // The private CA that issued the server's certificate; clients add it to their trust.
    static QSslCertificate caCertificate();

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

} // namespace moltiva::loopback
