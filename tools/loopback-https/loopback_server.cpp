// The loopback server: its listener, request parsing and the replies it writes.
#include "loopback_server.h"

#include <stdexcept>

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "gzip_compress.h"

namespace moltiva::loopback {
namespace {

// A request head larger than this is not a request any of its clients sends.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// Throws when the resource is not built into the program. For the certificate and key this happens
// in the Listener's constructor, so no server comes up without them.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing test resource " + path.toStdString());
    }
    return file.readAll();
}

std::optional<QByteArray> findHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// A whole request, or nullopt while more bytes are needed.
std::optional<Request> parseRequest(const QByteArray &buffer)
{
    // Runs again over the whole buffer each time bytes arrive, so it keeps no state between calls.
    // Until the blank line that ends the head is there, nothing is parsed.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    // Splitting at the line feed leaves a carriage return at the end of each line; the trimmed()
    // calls below remove it.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    // value() gives an empty array for a missing part, so a request line of just "GET" yields an
    // empty target instead of an out-of-range access.
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped and do not fail the
        // request.
        if (colon > 0) {
            request.headers.emplaceBack(line.left(colon), line.mid(colon + 1).trimmed());
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    // A missing or non-numeric length counts as 0. With "Content-Length: 5" and 3 bytes after the
    // head, 3 < 5 asks for more bytes; at 5 the request is complete.
    const qsizetype bodyLength = request.header("Content-Length").value_or("0").toLongLong();
    if (buffer.size() - bodyStart < bodyLength) {
        return std::nullopt;
    }
    request.body = buffer.mid(bodyStart, bodyLength);
    return request;
}

QByteArray responseBytes(const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    // A Content-Length set by the handler is kept as it is, so a reply can announce a length other
    // than its body's.
    if (!findHeader(reply.headers, "Content-Length")) {
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    return out;
}

} // namespace

// Accepts connections and takes each through one request: incomingConnection() wraps the
// descriptor in a socket, readyRead gathers bytes until parseRequest() has a whole request, the
// handler gives a Reply and answer() carries it out. It runs on one thread's event loop, so the
// counters and the request list need no lock.
class LoopbackServer::Listener : public QTcpServer {
public:
    Listener(Handler handler, Transport transport, quint16 port, const QHostAddress &address)
        : handler_(std::move(handler)),
          transport_(serverTlsAvailable() ? transport : Transport::Http)
    {
        if (transport_ == Transport::Https) {
            tls_ = QSslConfiguration::defaultConfiguration();
            tls_.setLocalCertificate(
                QSslCertificate(readResource(QStringLiteral(":/loopback_tls/server.pem"))));
            // QSsl::Ec has to match the kind of key in the resource; a key of another algorithm
            // would load as a null key.
            tls_.setPrivateKey(
                QSslKey(readResource(QStringLiteral(":/loopback_tls/server.key")), QSsl::Ec));
            tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
        }
        if (!listen(address, port)) {
            throw std::runtime_error("test server cannot listen: " + errorString().toStdString());
        }
        // Qt stops accepting after such a failure; it is taken up again later.
        connect(this, &QTcpServer::acceptError, this, [this] {
            // Records the pause in `accepting` too. Otherwise the flag would still say true and
            // the later setAccepting(true) would return without resuming. The retry goes through
            // updateAccepting(), so it does not resume while the cap is reached.
            setAccepting(false);
            QTimer::singleShot(acceptRetryPause, this, [this] { updateAccepting(); });
        });
    }

    QList<Request> received;
    bool keepRequests = true;
    std::chrono::milliseconds requestTimeout{0};
    int maxConnections = 0;
    int openConnections = 0;
    int acceptedConnections = 0;
    int encryptedConnections = 0;
    bool accepting = true;
    Transport transport() const { return transport_; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // An override of incomingConnection() owns the descriptor it is given. No socket object
        // takes it over on this path, so it has to be closed by hand or it would leak.
        if (atCap()) {
            // Accepted in the same round as the connection that reached the cap.
            closeDescriptor(descriptor);
            return;
        }
        QTcpSocket *socket = nullptr;
        if (transport_ == Transport::Https) {
            auto *tlsSocket = new QSslSocket(this);
            tlsSocket->setSocketDescriptor(descriptor);
            // The certificate and key must be set before startServerEncryption(), which begins the
            // handshake with them.
            tlsSocket->setSslConfiguration(tls_);
            connect(tlsSocket, &QSslSocket::encrypted, this, [this] { ++encryptedConnections; });
            tlsSocket->startServerEncryption();
            socket = tlsSocket;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        ++openConnections;
        ++acceptedConnections;
        // Counts down on destroyed, which an object emits once, so each connection is subtracted
        // exactly once. The path is disconnected, deleteLater, destroyed; the freed place may then
        // let accepting resume.
        connect(socket, &QObject::destroyed, this, [this] {
            --openConnections;
            updateAccepting();
        });
        // This connection may be the one that reaches the cap, so accepting is paused now and not
        // at the next arrival.
        updateAccepting();
        QTimer *requestDeadline = nullptr;
        if (requestTimeout > std::chrono::milliseconds::zero()) {
            // The timer is a child of the socket and goes away with it. It starts before the
            // handshake has finished, so a client that stalls there is cut off too.
            requestDeadline = new QTimer(socket);
            requestDeadline->setSingleShot(true);
            connect(requestDeadline, &QTimer::timeout, socket, &QAbstractSocket::abort);
            requestDeadline->start(requestTimeout);
        }
        // A request may arrive in several pieces, so the buffer has to outlast a single readyRead
        // call; the lambda's shared pointer keeps it alive.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QIODevice::readyRead, this, [this, socket, buffer, requestDeadline] {
            buffer->append(socket->readAll());
            const std::optional<Request> request = parseRequest(*buffer);
            if (!request) {
                // Checked only while the request is incomplete, and against all bytes gathered so
                // far, so a client cannot make the buffer grow without end.
                if (buffer->size() > maxHeadBytes) {
                    socket->abort();
                }
                return;
            }
            // The limit is for receiving the request. Left running, the timer would also cut off a
            // delayed reply or a Hang.
            if (requestDeadline != nullptr) {
                requestDeadline->stop();
            }
            // Each connection serves one request: bytes that arrive later must not run the handler
            // a second time.
            disconnect(socket, &QIODevice::readyRead, this, nullptr);
            if (keepRequests) {
                received.append(*request);
            }
            // The handler runs on the event loop, so other connections wait until it returns.
            // Slowness belongs in Reply::delay, which waits on a timer and blocks nobody.
            Reply reply = handler_(*request);
            if (reply.delay > std::chrono::milliseconds::zero()) {
                // Dropped with the socket when the client gives up first.
                QTimer::singleShot(reply.delay, socket,
                                   [socket, reply = std::move(reply)] { answer(socket, reply); });
            } else {
                answer(socket, reply);
            }
        });
    }

private:
    // After a failed accept, the pause before the next try.
    static constexpr std::chrono::milliseconds acceptRetryPause{500};

    // With maxConnections 2, the second open connection makes this true (2 >= 2). With 0 the first
    // test fails, so there is no cap.
    bool atCap() const { return maxConnections > 0 && openConnections >= maxConnections; }

    // All pausing and resuming goes through here, which keeps `accepting` in step with the
    // QTcpServer and makes repeated calls harmless.
    void setAccepting(bool on)
    {
        if (on == accepting) {
            return;
        }
        accepting = on;
        if (on) {
            resumeAccepting();
        } else {
            pauseAccepting();
        }
    }

    void updateAccepting() { setAccepting(!atCap()); }

    static void closeDescriptor(qintptr descriptor)
    {
#ifdef _WIN32
        closesocket(static_cast<SOCKET>(descriptor));
#else
        ::close(static_cast<int>(descriptor));
#endif
    }

    static void answer(QTcpSocket *socket, const Reply &reply)
    {
        switch (reply.action) {
        case Reply::Action::Respond:
            socket->write(responseBytes(reply));
            // Closes only after the bytes queued by write() have been sent, so the reply is not
            // cut short.
            socket->disconnectFromHost();
            break;
        case Reply::Action::SendRaw:
            socket->write(reply.body);
            socket->disconnectFromHost();
            break;
        case Reply::Action::CloseConnection:
            socket->disconnectFromHost();
            break;
        // The socket stays open until the client leaves or the server is destroyed, and counts
        // towards the cap all that time.
        case Reply::Action::Hang:
            break;
        case Reply::Action::ResetConnection:
            resetConnection(socket);
            break;
        }
    }

    // Lingering for zero seconds makes closing the socket send a reset instead of a FIN.
    static void resetConnection(QTcpSocket *socket)
    {
        linger noLinger{};
        noLinger.l_onoff = 1;
        noLinger.l_linger = 0;
#ifdef _WIN32
        setsockopt(static_cast<SOCKET>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char *>(&noLinger), sizeof noLinger);
#else
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                   sizeof noLinger);
#endif
        // abort() closes at once and drops unsent data. The linger option has to be set before it,
        // while the descriptor is still valid.
        socket->abort();
    }

    Handler handler_;
    Transport transport_;
    QSslConfiguration tls_;
};

// "/ticket/?mac=A1" gives "/ticket/"; percent escapes are left undecoded.
QByteArray Request::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

std::optional<QByteArray> Request::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// An empty content type leaves the header out altogether; it does not send an empty one.
Reply Reply::ok(QByteArray body, QByteArray contentType)
{
    Reply reply;
    reply.body = std::move(body);
    if (!contentType.isEmpty()) {
        reply.headers.emplaceBack("Content-Type", std::move(contentType));
    }
    return reply;
}

Reply Reply::withStatus(int status, QByteArray reason, QByteArray body)
{
    Reply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    reply.body = std::move(body);
    return reply;
}

Reply Reply::redirect(int status, QByteArray location)
{
    Reply reply = withStatus(status, "Redirect", {});
    reply.headers.emplaceBack("Location", std::move(location));
    return reply;
}

// The body holds the compressed bytes, so the Content-Length that responseBytes() adds is the
// compressed size.
Reply Reply::gzipped(const QByteArray &plain, QByteArray contentType)
{
    Reply reply = ok(gzipCompress(plain), std::move(contentType));
    reply.headers.emplaceBack("Content-Encoding", "gzip");
    return reply;
}

// answer() writes just the body for SendRaw, so status, reason and headers have no effect on this
// reply.
Reply Reply::raw(QByteArray bytes)
{
    Reply reply;
    reply.action = Action::SendRaw;
    reply.body = std::move(bytes);
    return reply;
}

Reply Reply::closeConnection()
{
    Reply reply;
    reply.action = Action::CloseConnection;
    return reply;
}

Reply Reply::hang()
{
    Reply reply;
    reply.action = Action::Hang;
    return reply;
}

Reply Reply::resetConnection()
{
    Reply reply;
    reply.action = Action::ResetConnection;
    return reply;
}

// The Listener is already listening when its constructor returns; a failure there leaves this
// constructor as an exception.
LoopbackServer::LoopbackServer(Handler handler, Transport transport, quint16 port,
                               const QHostAddress &address)
    : listener_(std::make_unique<Listener>(std::move(handler), transport, port, address))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Listener type to
// delete it.
LoopbackServer::~LoopbackServer() = default;

bool LoopbackServer::serverTlsAvailable()
{
#ifdef LOOPBACK_SERVER_WITHOUT_TLS
    return false;
#else
    return true;
#endif
}

// Asks the listener for its transport, not the caller, since it may have fallen back to HTTP. The
// port is likewise the one actually bound, even when 0 was requested.
QString LoopbackServer::baseUrl() const
{
    const QString scheme = listener_->transport() == Transport::Https ? QStringLiteral("https")
                                                                      : QStringLiteral("http");
    return scheme + QStringLiteral("://") + listener_->serverAddress().toString() +
           QStringLiteral(":") + QString::number(port());
}

// baseUrl() ends without a slash, so pathAndQuery has to begin with one.
QUrl LoopbackServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

quint16 LoopbackServer::port() const
{
    return listener_->serverPort();
}

// Returns a copy, which requests arriving later do not change.
QList<Request> LoopbackServer::requests() const
{
    return listener_->received;
}

void LoopbackServer::setKeepRequests(bool keep)
{
    listener_->keepRequests = keep;
}

// Read when a connection is accepted, so connections already open keep the limit they started
// with.
void LoopbackServer::setRequestTimeout(std::chrono::milliseconds timeout)
{
    listener_->requestTimeout = timeout;
}

// Takes effect when the next connection arrives or closes; connections already open are not closed
// to meet a lower cap.
void LoopbackServer::setMaxConnections(int count)
{
    listener_->maxConnections = count;
}

int LoopbackServer::openConnections() const
{
    return listener_->openConnections;
}

int LoopbackServer::acceptedConnections() const
{
    return listener_->acceptedConnections;
}

int LoopbackServer::encryptedConnections() const
{
    return listener_->encryptedConnections;
}

bool LoopbackServer::isAccepting() const
{
    return listener_->accepting;
}

QSslCertificate LoopbackServer::caCertificate()
{
    return QSslCertificate(readResource(QStringLiteral(":/loopback_tls/test_ca.pem")));
}

} // namespace moltiva::loopback
