// The demo store's rules driven without a socket.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/activation_data.h"
#include "demo_store.h"

namespace moltiva::demo {
namespace {

using loopback::Request;

// Passes hand-made requests straight to DemoStore and checks the reply, the JSON records file and
// the note kept for the log. Status bodies are read back through ActivationData, so the store's
// output is tested against the parser that the program uses. Each call to the fixture's store()
// makes a separate DemoStore over the same file, so what one writes another can read. Time stands
// still unless a test changes now_.
Request get(const QByteArray &target)
{
    return Request{.method = "GET", .target = target, .headers = {}, .body = {}};
}

std::string bodyOf(const StoreAnswer &answer)
{
    return answer.reply.body.toStdString();
}

// The status reply as the program reads it.
ActivationData statusAsRead(const StoreAnswer &answer)
{
    // Parsing throws on a body that is not JSON, so an HTML error page fails the test instead of
    // being read as a record.
    return ActivationData::fromJson(nlohmann::json::parse(bodyOf(answer)));
}

class DemoStoreTest : public ::testing::Test {
protected:
    std::filesystem::path recordsPath() const
    {
        return std::filesystem::path(dir_.path().toStdString()) / "records.json";
    }
    DemoStore store() const
    {
        // The clock captures the fixture and reads now_ at each call, so a store made earlier sees
        // later changes. The store must not outlive the fixture.
        return DemoStore(DeviceRecordFile(recordsPath()), [this] { return now_; });
    }

    QTemporaryDir dir_;
    std::int64_t now_ = 1'700'000'000'000;
};

TEST_F(DemoStoreTest, DeviceGoesFromFirstSeenToRegisteredAndBackAfterReset)
{
    const DemoStore demo = store();
    const QByteArray status = "/wp-json/devices/v1/get?mac=abc";

    const ActivationData first = statusAsRead(demo.answer(get(status)));
    EXPECT_EQ(first, ActivationData(now_, false, false));

    // Kept apart because now_ moves on: registration happens 2000 ms after this value and the
    // status after the reset 3000 ms after it.
    const std::int64_t firstSeen = now_;
    now_ += 1000;
    EXPECT_EQ(statusAsRead(demo.answer(get(status))).firstActivation(), firstSeen)
        << "a known device keeps its first activation";

    // Moves time again so that the expiration check below can tell a term counted from
    // registration from one counted from the first activation.
    now_ += 1000;
    const StoreAnswer registered = demo.answer(get("/attiva-garanzia/?mac=abc"));
    EXPECT_EQ(registered.reply.status, 200);
    EXPECT_NE(bodyOf(registered).find("Garanzia attivata"), std::string::npos);
    const ActivationData active = statusAsRead(demo.answer(get(status)));
    EXPECT_TRUE(active.active());
    EXPECT_EQ(active.firstActivation(), firstSeen);
    EXPECT_EQ(active.brand(), "Moltiva");
    // Stops the test here if there is no serial, since the next line dereferences it.
    ASSERT_TRUE(active.serial());
    EXPECT_EQ(active.serial()->rfind("MLT-", 0), 0U);
    EXPECT_EQ(active.expiration(), now_ + DemoStore::registrationLengthMs);
    // The reply writes "active" as the real service does, a number; the file keeps a boolean.
    EXPECT_EQ(nlohmann::json::parse(bodyOf(demo.answer(get(status))))["active"], 1);
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(recordsPath()))["abc"]["active"], true);

    const StoreAnswer reset = demo.answer(get("/wp-json/devices/v1/reset?mac=abc"));
    EXPECT_EQ(nlohmann::json::parse(bodyOf(reset))["reset"], true);
    // Without this step the new first activation would equal the registration time, and a wrong
    // value could pass.
    now_ += 1000;
    EXPECT_EQ(statusAsRead(demo.answer(get(status))), ActivationData(now_, false, false))
        << "after a reset the device is new again";
}

TEST_F(DemoStoreTest, RecordsLiveInTheFileSoAnotherProcessCanExpireOne)
{
    const DemoStore serving = store();
    // Called for its effect: the first status request creates the record that is expired next.
    static_cast<void>(serving.answer(get("/wp-json/devices/v1/get?mac=abc")));

    // A second store stands in for the other process. The serving one sees the change only if it
    // reads the file again for the next request.
    store().expire("abc");
    const ActivationData expired =
        statusAsRead(serving.answer(get("/wp-json/devices/v1/get?mac=abc")));
    EXPECT_TRUE(expired.expired());
    EXPECT_FALSE(expired.active());

    // Expiring also works for an identifier that no request has named yet.
    store().expire("new");
    EXPECT_TRUE(statusAsRead(store().answer(get("/wp-json/devices/v1/get?mac=new"))).expired());
}

TEST_F(DemoStoreTest, IdentifierIsDecodedOnceAndEscapedInPages)
{
    const DemoStore demo = store();
    // The program percent-encodes every reserved byte of the identifier.
    const QByteArray encoded = "%3Cb%3E%26%22%27%2B%20x";
    // The decoded form of the bytes above. It holds the five characters that HTML needs escaped,
    // and a plus sign that must not turn into a space.
    const std::string identifier = "<b>&\"'+ x";
    for (const QByteArray path : {"/attiva-garanzia/", "/ticket/"}) {
        const std::string page = bodyOf(demo.answer(get(path + "?mac=" + encoded)));
        // Matches only text that was decoded once and escaped once; escaping twice would turn each
        // ampersand of the result into another entity.
        EXPECT_NE(page.find("<code>&lt;b&gt;&amp;&quot;&#39;+ x</code>"), std::string::npos)
            << path.toStdString() << ":\n"
            << page;
        // Searches the whole page, so an unescaped copy outside the code element is found as well.
        EXPECT_EQ(page.find("<b>"), std::string::npos) << path.toStdString();
    }
    std::ifstream file(recordsPath());
    // The key in the file is the plain identifier, neither percent-encoded nor escaped for HTML.
    EXPECT_TRUE(nlohmann::json::parse(file).contains(identifier));
}

TEST_F(DemoStoreTest, BadRequestsAndABrokenFileAreAnsweredNotThrown)
{
    const DemoStore demo = store();
    // A known path without a mac gets 400, while a path that lacks only its final slash gets 404.
    // The privacy page needs no mac, and POST is refused with 405 even where GET would work.
    const struct {
        Request request;
        int status;
    } cases[] = {
        {get("/wp-json/devices/v1/get"), 400},
        {get("/wp-json/devices/v1/reset?id=abc"), 400},
        {get("/attiva-garanzia/"), 400},
        {get("/ticket/?"), 400},
        {get("/attiva-garanzia?mac=abc"), 404},
        {get("/wp-admin/"), 404},
        {get("/privacy-e-cookie-policy/"), 200},
        {Request{.method = "POST", .target = "/ticket/?mac=abc", .headers = {}, .body = {}}, 405},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(demo.answer(c.request).reply.status, c.status) << c.request.target.toStdString();
    }

    std::ofstream(recordsPath()) << "{not json";
    const StoreAnswer broken = demo.answer(get("/wp-json/devices/v1/get?mac=abc"));
    EXPECT_EQ(broken.reply.status, 500);
    std::ifstream file(recordsPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "{not json")
        << "a file the store cannot read is left alone";
}

// A records file edited by hand may lack members the store always writes itself.
TEST_F(DemoStoreTest, HandEditedRecordsAreAnsweredWithWhatTheyHold)
{
    // Each expected text starts at the identifier, so it also fixes the punctuation: a colon
    // follows only if there are details. A null serial counts as absent, but an expiration of 0
    // counts as present. That case stops before the date, which is not compared.
    const struct {
        const char *record;
        const char *details; // the registration page's details, as far as the record has them
    } cases[] = {
        {R"({"firstActivation":1,"active":true})", "<code>abc</code>.</p>"},
        {R"({"firstActivation":1,"active":true,"brand":"B","serial":null})",
         "<code>abc</code>:<br>B.</p>"},
        {R"({"firstActivation":1,"active":true,"serial":"S<1>"})",
         "<code>abc</code>:<br>S&lt;1&gt;.</p>"},
        {R"({"firstActivation":1,"active":true,"brand":"B","expiration":0})",
         "<code>abc</code>:<br>B, fino al "},
    };
    const DemoStore demo = store();
    for (const auto &c : cases) {
        // Opening the file truncates it, so no case sees what the one before it left.
        std::ofstream(recordsPath()) << R"({"abc":)" << c.record << "}";
        const StoreAnswer page = demo.answer(get("/attiva-garanzia/?mac=abc"));
        EXPECT_EQ(page.reply.status, 200) << c.record;
        // An active record gets a different heading from the one a fresh registration shows.
        EXPECT_NE(bodyOf(page).find("Garanzia già attiva"), std::string::npos) << c.record;
        EXPECT_NE(bodyOf(page).find(c.details), std::string::npos) << c.record << bodyOf(page);
        const StoreAnswer status = demo.answer(get("/wp-json/devices/v1/get?mac=abc"));
        EXPECT_EQ(status.reply.status, 200) << c.record;
        // Holds for the expiration of 0 too, which is long before now_, so active follows the
        // stored flag and not the date.
        EXPECT_TRUE(statusAsRead(status).active()) << c.record;
        EXPECT_EQ(demo.answer(get("/ticket/?mac=abc")).reply.status, 200) << c.record;
    }
}

TEST_F(DemoStoreTest, AnyFailureOfARequestIsA500)
{
    std::ofstream(recordsPath()) << R"({"abc":{"active":true}})";
    EXPECT_EQ(store().answer(get("/wp-json/devices/v1/get?mac=abc")).reply.status, 500)
        << "a record without its first activation";

    // Removes the broken record, so the failure that follows can only come from the clock.
    std::filesystem::remove(recordsPath());
    const DemoStore failingClock(DeviceRecordFile(recordsPath()),
                                 []() -> std::int64_t { throw std::runtime_error("no clock"); });
    const StoreAnswer answer = failingClock.answer(get("/attiva-garanzia/?mac=new"));
    EXPECT_EQ(answer.reply.status, 500);
    // The exception's text goes into the note, which requestLogLine puts in brackets after the
    // status.
    EXPECT_EQ(answer.note, "no clock");
}

TEST(RequestLogLine, ShowsUnprintableBytesEncoded)
{
    // The escape byte would make a terminal act on the characters after it. Only that byte is
    // encoded and the printable "[2J" stays, while the two bytes of the accented letter are
    // encoded one by one.
    const Request request{
        .method = "GET", .target = "/a?mac=\x1b[2J\xc3\xa8", .headers = {}, .body = {}};
    const StoreAnswer answer{loopback::Reply::withStatus(404, "Not Found", {}), "no such page"};
    EXPECT_EQ(requestLogLine(request, answer), "GET /a?mac=%1B[2J%C3%A8 -> 404 (no such page)");
}

} // namespace
} // namespace moltiva::demo
