// The demo server over real sockets: no request kept, the Host check, timeouts and the
// connection cap.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo_server.h"

namespace moltiva::demo {
namespace {

using Transport = DemoServer::Transport;

// Drives a DemoServer with plain TCP clients and checks the replies, the records file, the log and
// the number of open connections. Client and server share one event loop, so the server accepts
// and answers only while a test waits in closedWith or qWaitFor; a check made without such a wait
// would see old state. Each test gets its own temporary directory and starts its servers through
// serve. The deadline bounds each single wait, not a whole test.
constexpr int deadlineMs = 5000;

// A client on the server's own event loop: it connects, sends bytes as they are given, and
// reads until the server closes.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        // This can succeed before the server accepts, because the system completes connections to
        // a listening socket by itself.
        EXPECT_TRUE(socket_.waitForConnected(deadlineMs));
    }
    void send(const QByteArray &bytes)
    {
        socket_.write(bytes);
        EXPECT_TRUE(socket_.waitForBytesWritten(deadlineMs));
    }
    // Waits until the server has closed the connection; no value at the deadline.
    std::optional<QByteArray> closedWith(int waitMs = deadlineMs)
    {
        // qWaitFor runs the event loop, which is what lets the server read the request and reply.
        // An empty result means closed without a reply, while no value means still open.
        const bool closed = QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, waitMs);
        if (!closed) {
            return std::nullopt;
        }
        return socket_.readAll();
    }
    void close() { socket_.abort(); }

private:
    QTcpSocket socket_;
};

// A null host leaves the header out; an empty one that is not null still sends it, without a
// value.
QByteArray getRequest(const QByteArray &target, const QByteArray &host)
{
    QByteArray request = "GET " + target + " HTTP/1.1\r\n";
    if (!host.isNull()) {
        request += "Host: " + host + "\r\n";
    }
    return request + "\r\n";
}

int statusOf(const QByteArray &response)
{
    // The status starts after the nine characters of the prefix, so "HTTP/1.1 421" gives 421.
    // Anything else gives 0, so a missing reply cannot match an expected status.
    return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

class DemoServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::filesystem::path recordsPath() const
    {
        return std::filesystem::path(dir_.path().toStdString()) / "records.json";
    }
    std::unique_ptr<DemoServer> serve(Transport transport, DemoServerLimits limits = {})
    {
        // Port 0 lets the system pick a free one, which tests read back with port(). The log
        // callback captures the fixture, so the server must not outlive it.
        return std::make_unique<DemoServer>(
            store_, transport, 0, [this](const std::string &line) { log_.push_back(line); },
            limits);
    }
    std::string records() const
    {
        std::ifstream in(recordsPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QByteArray host(const DemoServer &server) const
    {
        return "127.0.0.1:" + QByteArray::number(server.port());
    }

    // Must be declared before store_, whose initializer builds its path from this directory.
    QTemporaryDir dir_;
    DemoStore store_{DeviceRecordFile(recordsPath()), [] { return 1'700'000'000'000; }};
    std::vector<std::string> log_;
};

TEST_F(DemoServerTest, KeepsNoRequestInMemory)
{
    const auto server = serve(Transport::Http);
    for (int i = 0; i < 3; ++i) {
        RawClient client(server->port());
        client.send(getRequest("/wp-json/devices/v1/get?mac=abc", host(*server)));
        EXPECT_EQ(statusOf(client.closedWith().value_or("")), 200);
    }
    EXPECT_TRUE(server->server().requests().isEmpty());
    // Shows that all three requests were handled, so the empty list above is not empty for lack of
    // traffic.
    EXPECT_EQ(log_.size(), 3U);
}

// Over plain HTTP a web page can make the browser send requests here, under its own name.
TEST_F(DemoServerTest, HttpAnswersOnlyRequestsNamingThisServer)
{
    const auto server = serve(Transport::Http);
    const QByteArray port = QByteArray::number(server->port());
    // The first two targets would change this record and the third would add one, so an unchanged
    // file shows that a refused request had no effect.
    const std::string before = R"({"abc":{"firstActivation":1,"active":false}})";
    const struct {
        QByteArray host; // null: no Host header
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"attacker.example:" + port, 421},
        {"attacker.example", 421},
        {"127.0.0.1", 421},
        {"localhost", 421},
        {"127.0.0.1:1" + port, 421},
        {"127.0.0.2:" + port, 421},
        {"localhost.:" + port, 421},
        {"", 421},
        {QByteArray(), 421},
    };
    for (const auto &c : cases) {
        for (const QByteArray target :
             {"/wp-json/devices/v1/reset?mac=abc", "/attiva-garanzia/?mac=abc",
              "/wp-json/devices/v1/get?mac=new"}) {
            // Written anew each round, since accepted requests change it. The temporary stream
            // closes at the end of the statement, before the request is sent.
            std::ofstream(recordsPath()) << before;
            RawClient client(server->port());
            client.send(getRequest(target, c.host));
            const std::string what = c.host.toStdString() + " " + target.toStdString();
            EXPECT_EQ(statusOf(client.closedWith().value_or("")), c.status) << what;
            if (c.status == 421) {
                EXPECT_EQ(records(), before) << what;
            }
        }
    }
}

// A client that never finishes its request must not hold a connection for ever.
TEST_F(DemoServerTest, ConnectionsWithoutAWholeRequestAreClosedAfterTheTimeout)
{
    // Far below the 5000 ms that closedWith waits, so a server that applies the timeout closes
    // well before the client gives up.
    const DemoServerLimits limits{.requestTimeout = std::chrono::milliseconds(200),
                                  .maxConnections = 64};
    const struct {
        const char *name;
        Transport transport;
        QByteArray sent;
    } cases[] = {
        {"nothing sent", Transport::Http, {}},
        {"head cut short", Transport::Http, "GET /ticket/?mac=abc HTTP/1.1\r\nHost: x\r\n"},
        {"body cut short", Transport::Http,
         "GET /ticket/?mac=abc HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
        {"no TLS handshake", Transport::Https, {}},
    };
    for (const auto &c : cases) {
        const auto server = serve(c.transport, limits);
        RawClient client(server->port());
        if (!c.sent.isEmpty()) {
            client.send(c.sent);
        }
        const auto closed = client.closedWith();
        EXPECT_TRUE(closed.has_value()) << c.name;
        // The connection must end without a single byte of reply; the fallback text makes a missed
        // deadline fail here too.
        EXPECT_EQ(closed.value_or("not closed"), QByteArray()) << c.name;
        // The client may see the close before the server has updated its count, hence a second
        // wait.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return server->server().openConnections() == 0; }, deadlineMs))
            << c.name;
    }

    // A request sent in time is answered.
    const auto server = serve(Transport::Http, limits);
    RawClient client(server->port());
    client.send(getRequest("/privacy-e-cookie-policy/", host(*server)));
    EXPECT_EQ(statusOf(client.closedWith().value_or("")), 200);
}

// At the cap the server stops accepting, so idle clients cannot exhaust its descriptors; a
// connection that waited is served once one closes.
TEST_F(DemoServerTest, ConnectionsAreCappedAndTheRestWait)
{
    // The request timeout is longer than the waits below, so a place is freed by a client closing
    // and not by the timeout.
    const auto server =
        serve(Transport::Http, {.requestTimeout = std::chrono::seconds(30), .maxConnections = 2});
    RawClient first(server->port());
    RawClient second(server->port());
    // Both places must be taken before the third client connects, or it could be accepted at once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server->server().openConnections() == 2; }, deadlineMs));
    EXPECT_FALSE(server->server().isAccepting());

    // Connects although the server is not accepting: the system holds the connection in the
    // listening socket's queue.
    RawClient waiting(server->port());
    waiting.send(getRequest("/privacy-e-cookie-policy/", host(*server)));
    first.close();
    EXPECT_EQ(statusOf(waiting.closedWith().value_or("")), 200);
    // The served connection may still be counted next to the second one, so the exact number is
    // not fixed here.
    EXPECT_LE(server->server().openConnections(), 2);
    second.close();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server->server().openConnections() == 0; }, deadlineMs));
    EXPECT_TRUE(server->server().isAccepting());
}

} // namespace
} // namespace moltiva::demo
