// How the exchange reaches the store: every address of a name tried, and the proxy the
// platform names (a CONNECT proxy on 127.0.0.1 inside the test).
#include "transfer/http_exchange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "await_task.h"
#include "core/errors.h"
#include "exchange_test_support.h"
#include "loopback_server.h"
#include "scripted_replies.h"

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using loopback::Reply;
using testing::outcomeText;
using testing::ScriptedReplies;
using testing::TaskOutcome;
using testing::trustingTestCa;

TaskOutcome<HttpReply> fetch(const QUrl &url, const HttpOptions &options)
{
    Transfers transfers;
    const HttpExchange exchange(transfers, options);
    return testing::awaitTask(exchange.get(url), std::chrono::seconds(40));
}

// The server's address under the name "localhost", which its certificate also names; the
// exchange's resolve list decides where that name leads.
QUrl viaName(const LoopbackServer &server, const QString &path)
{
    QUrl url = server.url(path);
    url.setHost(QStringLiteral("localhost"));
    return url;
}

// A listener that never accepts and whose accept queue is full: the kernel drops every new
// SYN to it, as a black-holed route does.
class BlackHole {
public:
    BlackHole(const QHostAddress &address, quint16 port)
    {
        server_.setListenBacklogSize(0);
        if (!server_.listen(address, port)) {
            throw std::runtime_error("black hole cannot listen");
        }
        server_.pauseAccepting();
        // A backlog of 0 still queues one connection: that one fills it.
        filler_.connectToHost(address, server_.serverPort());
        if (!filler_.waitForConnected(5000)) {
            throw std::runtime_error("black hole's queue cannot be filled");
        }
    }

    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    QTcpSocket filler_;
};

// A black-holed address before the live one, in the same family and (a broken IPv6 route,
// the common case) in the other.
TEST(HttpRoutes, ASilentFirstAddressCostsAtMostAboutTwoSeconds)
{
    ScriptedReplies script;
    LoopbackServer server(script);
    script.on("/status", Reply::ok("{\"active\":true}"));
    const QString port = QString::number(server.port());
    const struct {
        const char *name;
        QHostAddress silent;
        QString addresses;
    } cases[] = {
        {"the same family", QHostAddress(QStringLiteral("127.0.0.2")),
         QStringLiteral("127.0.0.2,127.0.0.1")},
        {"the other family first", QHostAddress::LocalHostIPv6, QStringLiteral("[::1],127.0.0.1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BlackHole silent(c.silent, server.port());
        HttpOptions options = trustingTestCa();
        options.resolve = {
            (QStringLiteral("localhost:") + port + QLatin1Char(':') + c.addresses).toStdString()};
        QElapsedTimer clock;
        clock.start();
        const TaskOutcome<HttpReply> outcome =
            fetch(viaName(server, QStringLiteral("/status")), options);
        EXPECT_EQ(outcomeText(outcome), "status 200");
        EXPECT_LT(clock.elapsed(), 3000);
        RecordProperty(c.name, static_cast<int>(clock.elapsed()));
    }
}

// A CONNECT proxy on 127.0.0.1: it tunnels to the loopback server whatever name it is asked
// for, or refuses every tunnel with the status line it was given (a 407 asks for a Basic
// login). It keeps the head of each CONNECT request it received.
class ConnectProxy {
public:
    explicit ConnectProxy(quint16 upstreamPort, QByteArray refusal = {})
        : upstreamPort_(upstreamPort), refusal_(std::move(refusal))
    {
        if (!server_.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("proxy cannot listen");
        }
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    QString address(const QString &userInfo = {}) const
    {
        return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:") +
               QString::number(server_.serverPort());
    }
    // As a failure text names it.
    std::string name() const { return "Proxy 127.0.0.1:" + std::to_string(server_.serverPort()); }
    const QList<QByteArray> &requests() const { return requests_; }

private:
    void accept()
    {
        QTcpSocket *client = server_.nextPendingConnection();
        auto head = std::make_shared<QByteArray>();
        QObject::connect(client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QIODevice::readyRead, client, [this, client, head] {
            if (head->endsWith("\r\n\r\n")) {
                return; // tunnelling: the relay reads
            }
            head->append(client->readAll());
            if (!head->contains("\r\n\r\n")) {
                return;
            }
            requests_.append(*head);
            if (!refusal_.isEmpty()) {
                client->write("HTTP/1.1 " + refusal_ + "\r\n");
                if (refusal_.startsWith("407")) {
                    client->write("Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
                }
                client->write("Content-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            head->truncate(head->indexOf("\r\n\r\n") + 4);
            tunnel(client);
        });
    }

    void tunnel(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        QObject::connect(upstream, &QAbstractSocket::connected, client, [client] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        });
        QObject::connect(upstream, &QIODevice::readyRead, client,
                         [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(client, &QIODevice::readyRead, upstream,
                         [client, upstream] { upstream->write(client->readAll()); });
        QObject::connect(upstream, &QAbstractSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
    }

    QTcpServer server_;
    quint16 upstreamPort_;
    QByteArray refusal_;
    QList<QByteArray> requests_;
};

// A loopback port nothing listens on: one a listener held and gave back.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        throw std::runtime_error("no port to close");
    }
    return server.serverPort();
}

// Sets environment variables for one scope and puts back what was there.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char *, QString>> values)
    {
        for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            saved_.append({name, qEnvironmentVariableIsSet(name)
                                     ? std::optional<QByteArray>(qgetenv(name))
                                     : std::nullopt});
            qunsetenv(name);
        }
        for (const auto &[name, value] : values) {
            qputenv(name, value.toUtf8());
        }
    }
    ~Environment()
    {
        for (const auto &[name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    QList<QPair<const char *, std::optional<QByteArray>>> saved_;
};

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoopbackServer::serverTlsAvailable()) {
            GTEST_SKIP() << "needs the test server over TLS (a proxy tunnels https)";
        }
        script.on("/status", Reply::ok("through"));
    }

    ScriptedReplies script;
    LoopbackServer server{script};
};

TEST_F(HttpProxyTest, EachProxyVariableTakesTheRequestThroughTheProxy)
{
    ConnectProxy proxy(server.port());
    const char *variables[] = {
        "https_proxy",
        "HTTPS_PROXY",
        "all_proxy",
#ifndef _WIN32
        // Read by the desktop's proxy query on Linux, for any scheme.
        "http_proxy",
#endif
    };
    for (const char *variable : variables) {
        SCOPED_TRACE(variable);
        const qsizetype before = proxy.requests().size();
        const Environment environment{{variable, proxy.address()}};
        const TaskOutcome<HttpReply> outcome =
            fetch(viaName(server, QStringLiteral("/status")), trustingTestCa());
        EXPECT_EQ(outcomeText(outcome), "status 200");
        ASSERT_EQ(proxy.requests().size() - before, 1);
        EXPECT_TRUE(proxy.requests().back().startsWith(
            "CONNECT localhost:" + QByteArray::number(server.port()) + " HTTP/1.1\r\n"))
            << proxy.requests().back().constData();
    }
}

TEST_F(HttpProxyTest, NoProxyNamesHostsThatBypassIt)
{
    ConnectProxy proxy(server.port());
    for (const QString &bypass : {QStringLiteral("localhost"), QStringLiteral("*")}) {
        SCOPED_TRACE(bypass.toStdString());
        const Environment environment{{"https_proxy", proxy.address()}, {"no_proxy", bypass}};
        EXPECT_EQ(outcomeText(fetch(viaName(server, QStringLiteral("/status")), trustingTestCa())),
                  "status 200");
    }
    EXPECT_TRUE(proxy.requests().isEmpty());
}

// A connection made ahead of its request takes the same way: the tunnel is asked for before
// the request exists, and the request then goes through it.
TEST_F(HttpProxyTest, AConnectionMadeAheadGoesThroughTheProxy)
{
    ConnectProxy proxy(server.port());
    const Environment environment{{"https_proxy", proxy.address()}};
    Transfers transfers;
    const HttpExchange exchange(transfers, trustingTestCa());
    exchange.connectAhead(viaName(server, QStringLiteral("/")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.encryptedConnections() == 1; }, 10000));
    EXPECT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(server.requests().isEmpty());

    const TaskOutcome<HttpReply> outcome = testing::awaitTask(
        exchange.get(viaName(server, QStringLiteral("/status")), Reuse::connectionMadeAhead),
        std::chrono::seconds(40));
    EXPECT_EQ(outcomeText(outcome), "status 200");
    EXPECT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(server.acceptedConnections(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().path(), "/status");
}

// No login is ever given to a proxy: not on a 407, not from credentials in the variable. The
// proxy is asked once, and its refusal is the request's end: nothing reaches the store directly,
// although Debian's proxy query names a direct connection after the proxy.
TEST_F(HttpProxyTest, AProxyAskingForALoginGetsNoCredentials)
{
    ConnectProxy proxy(server.port(), "407 Proxy Authentication Required");
    for (const QString &userInfo : {QString(), QStringLiteral("user:secret@")}) {
        SCOPED_TRACE(userInfo.toStdString());
        const qsizetype before = proxy.requests().size();
        const int accepted = server.acceptedConnections();
        const Environment environment{{"https_proxy", proxy.address(userInfo)}};
        const std::string outcome =
            outcomeText(fetch(viaName(server, QStringLiteral("/status")), trustingTestCa()));
        EXPECT_NE(outcome.find(" refused the tunnel: 407 Proxy Authentication Required; no "
                               "credentials are ever sent"),
                  std::string::npos)
            << outcome;
        EXPECT_EQ(outcome.find("secret"), std::string::npos) << outcome;
        ASSERT_EQ(proxy.requests().size() - before, 1) << "asked again";
        EXPECT_FALSE(proxy.requests().back().toLower().contains("proxy-authorization"))
            << proxy.requests().back().constData();
        EXPECT_EQ(server.acceptedConnections(), accepted) << "the store was reached directly";
    }
}

// A proxy the setting names is never bypassed. A direct entry after a proxy (Qt's libproxy back
// end appends one to every proxy it names) is never tried; a proxy that answers CONNECT with a
// refusal ends the request at once, with its answer in the failure, and so does one that cannot
// be reached or stays silent until the connect limit: no way after a named proxy is tried. The
// store stays reachable directly all along: a bypass would reach it.
TEST_F(HttpProxyTest, AProxyIsNeverBypassed)
{
    ConnectProxy working(server.port());
    ConnectProxy forbidden(server.port(), "403 Forbidden");
    ConnectProxy login(server.port(), "407 Proxy Authentication Required");
    ConnectProxy badGateway(server.port(), "502 Bad Gateway");
    const quint16 closed = closedPort();
    const BlackHole silent(QHostAddress::LocalHost, 0);
    const auto named = [](const ConnectProxy &proxy) { return proxy.address().toStdString(); };
    const auto at = [](quint16 port) { return "http://127.0.0.1:" + std::to_string(port); };
    const std::optional<std::string> direct;
    const struct {
        const char *name;
        std::vector<std::optional<std::string>> entries;
        std::string outcome; // the start of the outcome's text
        qsizetype throughWorking;
    } cases[] = {
        {"a working proxy, then direct", {named(working), direct}, "status 200", 1},
        {"refusing 403, then direct",
         {named(forbidden), direct},
         forbidden.name() + " refused the tunnel: 403 Forbidden",
         0},
        {"refusing 407, then direct",
         {named(login), direct},
         login.name() +
             " refused the tunnel: 407 Proxy Authentication Required; no credentials are ever "
             "sent",
         0},
        {"refusing 502, then direct",
         {named(badGateway), direct},
         badGateway.name() + " refused the tunnel: 502 Bad Gateway",
         0},
        {"refusing, then another proxy",
         {named(forbidden), named(working)},
         forbidden.name() + " refused the tunnel: 403 Forbidden",
         0},
        {"closed, then direct",
         {at(closed), direct},
         "Proxy 127.0.0.1:" + std::to_string(closed) + " refused the connection",
         0},
        {"closed, then another proxy",
         {at(closed), named(working)},
         "Proxy 127.0.0.1:" + std::to_string(closed) + " refused the connection",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = working.requests().size();
        const int accepted = server.acceptedConnections();
        HttpOptions options = trustingTestCa();
        options.proxies = c.entries;
        QElapsedTimer clock;
        clock.start();
        const std::string outcome =
            outcomeText(fetch(viaName(server, QStringLiteral("/status")), options));
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0U) << outcome;
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(working.requests().size() - before, c.throughWorking);
        EXPECT_EQ(server.acceptedConnections() - accepted, c.throughWorking)
            << "the store was reached directly";
    }
    for (const ConnectProxy *refusing : {&forbidden, &login, &badGateway}) {
        EXPECT_TRUE(std::none_of(refusing->requests().begin(), refusing->requests().end(),
                                 [](const QByteArray &request) {
                                     return request.toLower().contains("proxy-authorization");
                                 }));
    }

    SCOPED_TRACE("silent, then direct");
    HttpOptions options = trustingTestCa();
    options.inactivityTimeout = std::chrono::milliseconds(1000);
    options.proxies = {{at(silent.port()), direct}};
    const int accepted = server.acceptedConnections();
    QElapsedTimer clock;
    clock.start();
    const std::string outcome =
        outcomeText(fetch(viaName(server, QStringLiteral("/status")), options));
    EXPECT_EQ(
        outcome.rfind("Proxy 127.0.0.1:" + std::to_string(silent.port()) + " did not answer: ", 0),
        0U)
        << outcome;
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(server.acceptedConnections(), accepted) << "the store was reached directly";
}

} // namespace
} // namespace moltiva
