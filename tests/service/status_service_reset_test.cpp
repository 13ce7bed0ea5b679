// The reset command's request against a scripted store: the preferences cleared, the store
// asked, the identifier stored again, and the console lines.
#include <stdexcept>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/errors.h"
#include "scripted_replies.h"
#include "status_service_fixture.h"

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using loopback::Reply;
using testing::lines;
using testing::ScriptedReplies;

class StatusServiceResetTest : public testing::StatusServiceTest {};

const QByteArray getPath = "/wp-json/devices/v1/get";

TEST_F(StatusServiceResetTest, ResetClearsAsksTheServiceAndStoresTheIdentifierAgain)
{
    ScriptedReplies script;
    script.on(getPath, Reply::ok(R"({"firstActivation": 5, "active": 1})"));
    script.on("/wp-json/devices/v1/reset", Reply::ok("done"));
    LoopbackServer server(script);
    startRun(server.baseUrl());
    ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);

    testing::ConsoleCapture console;
    const auto reset = testing::awaitTask(state_->resetDevice());
    ASSERT_TRUE(reset.finished);
    ASSERT_FALSE(reset.error);
    EXPECT_EQ(lines(console.text()),
              (std::vector<std::string>{"PRESSED", "Response status: 200", "Response body: done"}));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().back().target, QByteArray("/wp-json/devices/v1/reset?mac=dev-1"));
    EXPECT_EQ(fileAfterSaves(), R"({"moltiva.mac":"dev-1"})");
}

TEST_F(StatusServiceResetTest, ResetWithoutServiceStoresTheIdentifierAndFails)
{
    startRun(QStringLiteral("https://127.0.0.1:1"));
    ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);
    EXPECT_TRUE(testing::awaitTask(store_->setInt("firstActivation", 3)).value);

    const auto reset = testing::awaitTask(state_->resetDevice());
    ASSERT_TRUE(reset.error);
    EXPECT_THROW(std::rethrow_exception(reset.error), GeneralFailure);
    EXPECT_EQ(fileAfterSaves(), R"({"moltiva.mac":"dev-1"})");
}

// Before any open has completed there is no `prefs`: the reset stops after "PRESSED" with a
// programming error, sends nothing and clears nothing.
TEST_F(StatusServiceResetTest, ResetBeforeThePreferencesWereOpenedIsAProgrammingError)
{
    ScriptedReplies script;
    LoopbackServer server(script);
    startRun(server.baseUrl());
    EXPECT_EQ(state_->prefs(), nullptr);

    testing::ConsoleCapture console;
    const auto reset = testing::awaitTask(state_->resetDevice());
    ASSERT_TRUE(reset.error);
    EXPECT_THROW(std::rethrow_exception(reset.error), std::logic_error);
    EXPECT_EQ(console.text(), "PRESSED\n");
    EXPECT_TRUE(server.requests().isEmpty());

    state_->initState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state_->prefs() != nullptr; }, 5000));
    EXPECT_EQ(state_->prefs(), store_.get());
}

} // namespace
} // namespace moltiva
