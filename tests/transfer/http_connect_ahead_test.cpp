// A connection made ahead of its request: the request goes on it, and a connection that cannot
// serve the request changes nothing about how the request ends.
#include "transfer/http_exchange.h"

#include <chrono>
#include <memory>
#include <string>

#include <QTest>

#include <gtest/gtest.h>

#include "await_task.h"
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
using testing::withoutElapsedTime;

constexpr int waitMs = 10000;

// A request that may go on the connection made ahead, as the status lookup's.
TaskOutcome<HttpReply> fetch(const HttpExchange &exchange, const QUrl &url)
{
    return testing::awaitTask(exchange.get(url, Reuse::connectionMadeAhead),
                              std::chrono::seconds(40));
}

class HttpConnectAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoopbackServer::serverTlsAvailable()) {
            GTEST_SKIP() << "needs the test server over TLS (only https is connected ahead)";
        }
        script.on("/status", Reply::ok("record"));
    }

    // Waits until `server` has completed `count` TLS handshakes in all.
    static void awaitHandshakes(const LoopbackServer &server, int count)
    {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.encryptedConnections() == count; }, waitMs));
    }

    ScriptedReplies script;
    LoopbackServer server{script};
    Transfers transfers;
};

TEST_F(HttpConnectAheadTest, TheRequestGoesOnTheConnectionMadeBeforeIt)
{
    const HttpExchange exchange(transfers, trustingTestCa());
    exchange.connectAhead(server.url(QStringLiteral("/")));
    awaitHandshakes(server, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    // Asked for again (the screen, after the program), the connection waiting is kept.
    exchange.connectAhead(server.url(QStringLiteral("/other")));

    const TaskOutcome<HttpReply> outcome =
        fetch(exchange, server.url(QStringLiteral("/status?mac=a%20b")));
    ASSERT_EQ(outcomeText(outcome), "status 200");
    EXPECT_EQ(outcome.value->body, "record");
    EXPECT_EQ(server.acceptedConnections(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().target, "/status?mac=a%20b");

    // It served one request: the next one connects anew.
    EXPECT_EQ(outcomeText(fetch(exchange, server.url(QStringLiteral("/status")))), "status 200");
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// A connection made ahead that no request takes in time, or that the first request cannot use
// (another origin), is closed without a byte of request; the requests connect anew.
TEST_F(HttpConnectAheadTest, AConnectionNoRequestTakesIsClosedUnused)
{
    HttpOptions shortHold = trustingTestCa();
    shortHold.requestHold = std::chrono::milliseconds(100);
    const HttpExchange exchange(transfers, shortHold);
    exchange.connectAhead(server.url(QStringLiteral("/")));
    awaitHandshakes(server, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, waitMs));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(outcomeText(fetch(exchange, server.url(QStringLiteral("/status")))), "status 200");
    EXPECT_EQ(server.acceptedConnections(), 2);

    ScriptedReplies otherScript;
    otherScript.on("/status", Reply::ok("other"));
    LoopbackServer other(otherScript);
    const HttpExchange holding(transfers, trustingTestCa());
    holding.connectAhead(server.url(QStringLiteral("/")));
    awaitHandshakes(server, 3);
    EXPECT_EQ(outcomeText(fetch(holding, other.url(QStringLiteral("/status")))), "status 200");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, waitMs));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.acceptedConnections(), 3);
}

// A store (or a middlebox) may close a connection that waits idle for its request: the request
// then goes once more on a connection of its own, and only the second try's outcome is seen.
TEST_F(HttpConnectAheadTest, AConnectionClosedWhileItWaitedIsMadeAgainOnce)
{
    server.setRequestTimeout(std::chrono::milliseconds(100));
    const HttpExchange exchange(transfers, trustingTestCa());
    exchange.connectAhead(server.url(QStringLiteral("/")));
    awaitHandshakes(server, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, waitMs));
    server.setRequestTimeout(std::chrono::milliseconds::zero());

    EXPECT_EQ(outcomeText(fetch(exchange, server.url(QStringLiteral("/status")))), "status 200");
    EXPECT_EQ(server.acceptedConnections(), 2);
    EXPECT_EQ(server.requests().size(), 1);
}

// Only a store that closed or reset the connection made ahead before any byte of a reply gets
// the request once more, and then the second try's outcome is seen. A store that stays silent
// after the request has had its time limit: the request fails at it, sent once.
TEST_F(HttpConnectAheadTest, OnlyAConnectionTheStoreDroppedIsMadeAgain)
{
    const struct {
        const char *name;
        Reply first;
        std::string outcome;
        qsizetype requests;
    } cases[] = {
        {"closed without a byte", Reply::closeConnection(), "status 200", 2},
        {"reset", Reply::resetConnection(), "status 200", 2},
        {"silent", Reply::hang(), "No progress from 127.0.0.1 for 2000 ms", 1},
    };
    HttpOptions options = trustingTestCa();
    options.inactivityTimeout = std::chrono::milliseconds(2000);
    const HttpExchange exchange(transfers, options);
    for (const auto &c : cases) {
        auto answered = std::make_shared<int>(0);
        LoopbackServer store([&c, answered](const loopback::Request &) {
            return (*answered)++ == 0 ? c.first : Reply::ok("record");
        });
        exchange.connectAhead(store.url(QStringLiteral("/")));
        awaitHandshakes(store, 1);
        EXPECT_EQ(outcomeText(fetch(exchange, store.url(QStringLiteral("/status")))), c.outcome)
            << c.name;
        EXPECT_EQ(store.requests().size(), c.requests) << c.name;
    }
}

// A request that must not be sent twice (the reset) never goes on the connection made ahead:
// it connects anew and leaves that connection to the lookup.
TEST_F(HttpConnectAheadTest, ARequestThatMustNotBeRepeatedLeavesTheConnectionToTheLookup)
{
    script.on("/reset", Reply::ok("reset"));
    const HttpExchange exchange(transfers, trustingTestCa());
    exchange.connectAhead(server.url(QStringLiteral("/")));
    awaitHandshakes(server, 1);
    EXPECT_EQ(outcomeText(testing::awaitTask(exchange.get(server.url(QStringLiteral("/reset"))),
                                             std::chrono::seconds(40))),
              "status 200");
    EXPECT_EQ(server.acceptedConnections(), 2);
    EXPECT_EQ(outcomeText(fetch(exchange, server.url(QStringLiteral("/status")))), "status 200");
    EXPECT_EQ(server.acceptedConnections(), 2);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().back().path(), "/status");
}

// Where the connection cannot be made, the request fails as it does without one made ahead.
TEST(HttpConnectAhead, AFailedConnectionEndsTheRequestAsWithoutIt)
{
    const QUrl refused(QStringLiteral("https://127.0.0.1:1/status"));
    Transfers transfers;
    const HttpExchange exchange(transfers, trustingTestCa());
    const std::string without = withoutElapsedTime(outcomeText(fetch(exchange, refused)));
    exchange.connectAhead(refused);
    EXPECT_EQ(withoutElapsedTime(outcomeText(fetch(exchange, refused))), without);
    EXPECT_NE(without.find("127.0.0.1"), std::string::npos) << without;
}

} // namespace
} // namespace moltiva
