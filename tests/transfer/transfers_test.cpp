// The transfers' end: every transfer stops within the bound, and a call that cannot be
// interrupted is left behind without holding anything up.
#include "transfer/transfers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "await_task.h"
#include "exchange_test_support.h"
#include "loopback_server.h"
#include "scripted_replies.h"
#include "transfer/abandonable_call.h"
#include "transfer/http_exchange.h"

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using loopback::Reply;
using testing::outcomeText;
using testing::ScriptedReplies;
using testing::trustingTestCa;

// A request on a silent server and a connection made ahead that waits for its request both
// end at once: end() finds every thread done within its bound, and the request fails.
TEST(TransfersTest, EndingStopsEveryTransferWithinTheBound)
{
    ScriptedReplies script;
    script.on("/hang", Reply::hang());
    LoopbackServer server(script);
    Transfers transfers;
    const HttpExchange exchange(transfers, trustingTestCa());
    exchange.connectAhead(server.url(QStringLiteral("/")));
    QCoro::Task<HttpReply> hanging = exchange.get(server.url(QStringLiteral("/hang")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(transfers.end());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(outcomeText(testing::awaitTask(std::move(hanging), std::chrono::seconds(5))),
              "The program is ending");
    // Nothing starts once the transfers have ended.
    EXPECT_EQ(outcomeText(testing::awaitTask(exchange.get(server.url(QStringLiteral("/hang"))),
                                             std::chrono::seconds(5))),
              "The program is ending");
    EXPECT_EQ(server.requests().size(), 1);
}

// A blocking call that cannot be interrupted (a name lookup) is stopped waiting for at once;
// its thread finishes on its own and is counted until then.
TEST(TransfersTest, ABlockingCallIsAbandonedOnStop)
{
    struct Latch {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto latch = std::make_shared<Latch>();
    auto control = std::make_shared<TransferControl>();
    std::optional<std::optional<int>> result;
    std::thread waiter([&] {
        result = callAbandonable(control, std::chrono::steady_clock::now() + std::chrono::hours(1),
                                 [latch] {
                                     std::unique_lock lock(latch->mutex);
                                     latch->opened.wait(lock, [&] { return latch->open; });
                                     return 7;
                                 });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->callsRunning() == 1; }, 10000));
    control->stop();
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(control->callsRunning(), 1);
    {
        const std::lock_guard lock(latch->mutex);
        latch->open = true;
    }
    latch->opened.notify_all();
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->callsRunning() == 0; }, 10000));

    // A call that answers in time gives its answer.
    EXPECT_EQ(callAbandonable(std::make_shared<TransferControl>(),
                              std::chrono::steady_clock::now() + std::chrono::hours(1),
                              [] { return 7; }),
              std::optional<int>(7));
}

} // namespace
} // namespace moltiva
