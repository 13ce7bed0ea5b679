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

// Resets a device through the page state and checks what reaches the server, the console, the
// caller and the preference file. Except in the last test, a lookup of the days remaining comes
// first, because it opens the preferences that a reset needs. Whether the server confirms, refuses
// or cannot be reached, the file must end up holding the identifier alone.
class StatusServiceResetTest : public testing::StatusServiceTest {};

const QByteArray getPath = "/wp-json/devices/v1/get";

TEST_F(StatusServiceResetTest, ResetClearsAsksTheServiceAndStoresTheIdentifierAgain)
{
    ScriptedReplies script;
    script.on(getPath, Reply::ok(R"({"firstActivation": 5, "active": 1})"));
    script.on("/wp-json/devices/v1/reset", Reply::ok("done"));
    LoopbackServer server(script);
    startRun(server.baseUrl());
    // Opens the preferences and brings in a record with firstActivation 5, so the reset has
    // something to clear.
    ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);

    // Capturing starts after the lookup, so the lines compared below are the reset's own.
    testing::ConsoleCapture console;
    const auto reset = testing::awaitTask(state_->resetDevice());
    ASSERT_TRUE(reset.finished);
    ASSERT_FALSE(reset.error);
    EXPECT_EQ(lines(console.text()),
              (std::vector<std::string>{"PRESSED", "Response status: 200", "Response body: done"}));
    // One request from the lookup and one from the reset; a reset sent twice would make three.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().back().target, QByteArray("/wp-json/devices/v1/reset?mac=dev-1"));
    EXPECT_EQ(fileAfterSaves(), R"({"moltiva.mac":"dev-1"})");
}

// Only a success status confirms the reset; any other is its failure once the reply is
// logged. The local clearing and the identifier stored again do not depend on it.
TEST_F(StatusServiceResetTest, OnlyASuccessStatusCompletesTheReset)
{
    // 299 and 300 sit on either side of the upper limit of success, and 204 succeeds with an empty
    // body.
    const struct {
        Reply reply;
        const char *status;
        bool completes;
    } cases[] = {
        {Reply::ok("done"), "200", true},
        {Reply::withStatus(204, "No Content", ""), "204", true},
        {Reply::withStatus(299, "Whatever", ""), "299", true},
        {Reply::withStatus(500, "Internal Server Error", ""), "500", false},
        {Reply::withStatus(404, "Not Found", R"({"code":"rest_no_route"})"), "404", false},
        {Reply::withStatus(403, "Forbidden", "<html>no</html>"), "403", false},
        {Reply::withStatus(300, "Multiple Choices", ""), "300", false},
    };
    ScriptedReplies script;
    script.on(getPath, Reply::ok(R"({"firstActivation": 5, "active": 1})"));
    LoopbackServer server(script);
    for (const auto &c : cases) {
        // The server was built before this call, so it must see replies scripted later. Each case
        // replaces the reset's reply while the lookup's stays.
        script.on("/wp-json/devices/v1/reset", c.reply);
        startRun(server.baseUrl());
        ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);

        testing::ConsoleCapture console;
        const auto reset = testing::awaitTask(state_->resetDevice());
        ASSERT_TRUE(reset.finished) << c.status;
        const auto out = lines(console.text());
        // An empty body still gets its line, "Response body: " with nothing after it, so the count
        // is three in each case.
        ASSERT_EQ(out.size(), 3U) << console.text();
        EXPECT_EQ(out[1], std::string("Response status: ") + c.status);
        EXPECT_EQ(out[2], "Response body: " + c.reply.body.toStdString());
        if (c.completes) {
            EXPECT_FALSE(reset.error) << c.status;
        } else {
            ASSERT_TRUE(reset.error) << c.status;
            try {
                // An exception of another type gets past the catch below and fails the test.
                std::rethrow_exception(reset.error);
            } catch (const GeneralFailure &e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("The store did not reset the device: status ") + c.status);
            }
        }
        EXPECT_EQ(fileAfterSaves(), R"({"moltiva.mac":"dev-1"})") << c.status;
    }
}

TEST_F(StatusServiceResetTest, ResetWithoutServiceStoresTheIdentifierAndFails)
{
    // The test starts no server here, so both the lookup and the reset go without a reply.
    startRun(QStringLiteral("https://127.0.0.1:1"));
    ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);
    // Puts a member into the preferences that must be gone from the file after the failed reset.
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
    // The whole text is compared, so a response line after "PRESSED" would fail the test.
    EXPECT_EQ(console.text(), "PRESSED\n");
    EXPECT_TRUE(server.requests().isEmpty());

    state_->initState();
    // The open completes asynchronously, so the event loop runs until `prefs` is set, for at most
    // five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state_->prefs() != nullptr; }, 5000));
    EXPECT_EQ(state_->prefs(), store_.get());
}

} // namespace
} // namespace moltiva
