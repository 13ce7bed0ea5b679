// One GET on a connection of its own: the request it writes, its timers and its failures.
#include "app/http_connection.h"

#include <algorithm>
#include <string_view>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include "core/errors.h"

namespace moltiva {
namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

// The origin as the Host header gives it: the port only when it is not the scheme's own.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    return port == defaultPort ? host : host + ':' + QByteArray::number(port);
}

// Path and query as the request line carries them; never the user info or the fragment.
QByteArray requestTarget(const QUrl &url)
{
    QUrl copy = url;
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    if (copy.path().isEmpty()) {
        copy.setPath(QStringLiteral("/"));
    } else {
        format |= QUrl::NormalizePathSegments;
    }
    return copy.toEncoded(format);
}

// The same texts the toolkit's own HTTP client gives for these socket errors.
std::string socketFailure(QAbstractSocket::SocketError error, const QAbstractSocket &socket,
                          const QUrl &url)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "Connection refused";
    case QAbstractSocket::HostNotFoundError:
        return "Host " + text(url.host()) + " not found";
    case QAbstractSocket::SslHandshakeFailedError:
        return "SSL handshake failed: " + text(socket.errorString());
    default:
        return text(socket.errorString());
    }
}

qint64 millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<qint64>(left.count(), 0);
}

} // namespace

HttpConnection::HttpConnection(QUrl url, Settings settings)
    : url_(std::move(url)), settings_(std::move(settings)),
      parser_(text(url_.host()), settings_.limits)
{
    inactivity_.setSingleShot(true);
    deadline_.setSingleShot(true);
    connect(&inactivity_, &QTimer::timeout, this, [this] {
        fail("No progress from " + text(url_.host()) + " for " +
             std::to_string(settings_.inactivity.count()) + " ms");
    });
    connect(&deadline_, &QTimer::timeout, this, [this] {
        fail("No whole reply from " + text(url_.host()) + " within " +
             std::to_string(settings_.exchangeTimeout.count()) + " ms");
    });
}

HttpConnection::~HttpConnection()
{
    // The socket, a child, may report its close while it is destroyed; nobody listens then.
    if (socket_ != nullptr) {
        socket_->disconnect(this);
    }
}

void HttpConnection::start()
{
    deadline_.start(std::chrono::milliseconds(millisecondsUntil(settings_.deadline)));
    inactivity_.start(settings_.inactivity);
    const quint16 port = static_cast<quint16>(url_.port(0));
    if (url_.scheme() == QLatin1String("https")) {
        auto *tls = new QSslSocket(this);
        if (!settings_.trusted.isEmpty()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(settings_.trusted);
            tls->setSslConfiguration(configuration);
        }
        connect(tls, &QSslSocket::encrypted, this, &HttpConnection::sendRequest);
        socket_ = tls;
        watchSocket();
        tls->connectToHostEncrypted(url_.host(), port == 0 ? 443 : port);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QAbstractSocket::connected, this, &HttpConnection::sendRequest);
        watchSocket();
        socket_->connectToHost(url_.host(), port == 0 ? 80 : port);
    }
}

void HttpConnection::watchSocket()
{
    connect(socket_, &QIODevice::readyRead, this, &HttpConnection::readAvailable);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &HttpConnection::socketFailed);
    // A close that comes without an error report ends the reply the same way.
    connect(socket_, &QAbstractSocket::disconnected, this,
            [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
}

HttpReply HttpConnection::reply() const
{
    if (failure_) {
        throw GeneralFailure(*failure_);
    }
    HttpReply reply;
    reply.status = parser_.status();
    // Fields that share a name are joined into one, in the order received.
    for (const auto &[name, value] : parser_.headers()) {
        const QByteArray key = QByteArray::fromStdString(name);
        const auto same =
            std::find_if(reply.headers.begin(), reply.headers.end(), [&](const auto &field) {
                return field.first.compare(key, Qt::CaseInsensitive) == 0;
            });
        if (same == reply.headers.end()) {
            reply.headers.emplaceBack(key, QByteArray::fromStdString(value));
        } else {
            same->second += ", " + QByteArray::fromStdString(value);
        }
    }
    reply.body = QByteArray::fromStdString(parser_.body());
    return reply;
}

void HttpConnection::sendRequest()
{
    inactivity_.start(settings_.inactivity);
    socket_->write("GET " + requestTarget(url_) + " HTTP/1.1\r\nHost: " + hostHeader(url_) +
                   "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: gzip\r\n"
                   "Connection: close\r\n\r\n");
}

void HttpConnection::readAvailable()
{
    if (ended_) {
        return;
    }
    inactivity_.start(settings_.inactivity);
    try {
        const QByteArray bytes = socket_->readAll();
        if (parser_.feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            end();
        }
    } catch (const GeneralFailure &e) {
        fail(e.what());
    }
}

void HttpConnection::socketFailed(QAbstractSocket::SocketError error)
{
    if (ended_) {
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What arrived before the close may end a body that runs until it.
        readAvailable();
        if (ended_) {
            return;
        }
        try {
            parser_.finish();
            end();
        } catch (const GeneralFailure &e) {
            fail(e.what());
        }
        return;
    }
    handshakeFailed_ = error == QAbstractSocket::SslHandshakeFailedError;
    fail(socketFailure(error, *socket_, url_));
}

void HttpConnection::fail(std::string what)
{
    if (!ended_) {
        failure_ = std::move(what);
        end();
    }
}

// Stops every timer and reading; the socket closes when this object goes.
void HttpConnection::end()
{
    ended_ = true;
    inactivity_.stop();
    deadline_.stop();
    if (socket_ != nullptr) {
        socket_->disconnect(this);
    }
    Q_EMIT finished();
}

} // namespace moltiva
