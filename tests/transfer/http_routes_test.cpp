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
        filler_.connectToHost(address, port);
        if (!filler_.waitForConnected(5000)) {
            throw std::runtime_error("black hole's queue cannot be filled");
        }
    }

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
// for, or answers 407. It keeps the head of each CONNECT request it received.
class ConnectProxy {
public:
    explicit ConnectProxy(quint16 upstreamPort, bool asksForLogin = false)
        : upstreamPort_(upstreamPort), asksForLogin_(asksForLogin)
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
            if (asksForLogin_) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                              "Content-Length: 0\r\n\r\n");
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
    bool asksForLogin_;
    QList<QByteArray> requests_;
};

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
// proxy is asked once; what follows is the platform's next entry (Debian's proxy query ends its
// list with a direct connection).
TEST_F(HttpProxyTest, AProxyAskingForALoginGetsNoCredentials)
{
    ConnectProxy proxy(server.port(), true);
    for (const QString &userInfo : {QString(), QStringLiteral("user:secret@")}) {
        SCOPED_TRACE(userInfo.toStdString());
        const qsizetype before = proxy.requests().size();
        const Environment environment{{"https_proxy", proxy.address(userInfo)}};
        static_cast<void>(fetch(viaName(server, QStringLiteral("/status")), trustingTestCa()));
        ASSERT_EQ(proxy.requests().size() - before, 1) << "asked again";
        EXPECT_FALSE(proxy.requests().back().toLower().contains("proxy-authorization"))
            << proxy.requests().back().constData();
    }
}

// The proxies are tried in the order given: one that cannot be reached or refuses the tunnel
// (a 407 included) gives way to the next entry, a direct connection only where the list names
// one; the last entry's failure is the request's.
TEST_F(HttpProxyTest, EachProxyEntryIsTriedInTurn)
{
    ConnectProxy asksForLogin(server.port(), true);
    ConnectProxy working(server.port());
    const std::string login = asksForLogin.address().toStdString();
    const std::string refused = "http://127.0.0.1:1";
    const struct {
        const char *name;
        std::vector<std::optional<std::string>> entries;
        const char *outcome; // the start of the outcome's text
        qsizetype throughWorking;
    } cases[] = {
        {"login, then another proxy", {login, working.address().toStdString()}, "status 200", 1},
        {"unreachable, then direct", {refused, std::nullopt}, "status 200", 0},
        {"login alone", {login}, "The proxy http://127.0.0.1:", 0},
        {"unreachable alone", {refused}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = working.requests().size();
        const qsizetype served = server.requests().size();
        HttpOptions options = trustingTestCa();
        options.proxies = c.entries;
        const std::string outcome =
            outcomeText(fetch(viaName(server, QStringLiteral("/status")), options));
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0U) << outcome;
        EXPECT_EQ(working.requests().size() - before, c.throughWorking);
        const bool succeeded = outcome == "status 200";
        EXPECT_EQ(server.requests().size() - served, succeeded ? 1 : 0);
        if (!succeeded) {
            EXPECT_NE(outcome, "(did not finish)");
        }
    }
    EXPECT_TRUE(std::none_of(asksForLogin.requests().begin(), asksForLogin.requests().end(),
                             [](const QByteArray &request) {
                                 return request.toLower().contains("proxy-authorization");
                             }));
}

} // namespace
} // namespace moltiva
