// The status lookup against a scripted store: the record, its fallback and the console lines.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QUrlQuery>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "exchange_test_support.h"
#include "scripted_replies.h"
#include "status_service_fixture.h"

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using loopback::Reply;
using testing::lines;
using testing::ScriptedReplies;

// Runs the lookup end to end: a test scripts replies by path, begins a run with startRun, awaits
// getDaysRemaining and compares the record with the captured console lines and, in several tests,
// the preference file. The console is captured only after startRun and any seeding of the store,
// so the line counts and positions cover the lookup alone. The runs of one test share a preference
// file, which is how values left by an earlier run reach a later fallback. File contents are read
// through fileAfterSaves, because a save may still be pending when the lookup's task ends.
class StatusServiceLookupTest : public testing::StatusServiceTest {};

// The fixture's fixed clock in whole milliseconds, less 30 days (30 * 86,400,000 ms):
// 1,764,633,600,000. The clock's extra 123 microseconds must not show up in the record.
constexpr std::int64_t defaultFirstActivation = 1'767'225'600'000 - 2'592'000'000;

// One row of the table below. `expected` serves twice: it is compared with the returned record and
// also decides what the preference file must hold.
struct LookupCase {
    const char *name;
    std::vector<std::pair<QByteArray, Reply>> routes; // the first route is asked for
    ActivationData expected;
    bool fellBack; // an "Exception " line instead of the reply
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

const QByteArray getPath = "/wp-json/devices/v1/get";
const ActivationData defaultRecord(defaultFirstActivation, false, false);

Reply withType(QByteArray body, QByteArray contentType)
{
    return Reply::ok(std::move(body), std::move(contentType));
}

// Shortens the body after the reply is built, so a gzipped reply loses the end of its compressed
// bytes rather than of its JSON text.
Reply truncated(Reply reply, qsizetype size)
{
    reply.body.truncate(size);
    return reply;
}

class LookupReplies : public StatusServiceLookupTest,
                      public ::testing::WithParamInterface<LookupCase> {};

// Takes one scripted reply through a whole run and checks the console, the record and then the
// file, in that order. The last check looks at the states the saves left on the way, not just the
// final one.
TEST_P(LookupReplies, RecordStoredValuesAndConsole)
{
    const auto &c = GetParam();
    ScriptedReplies script;
    for (const auto &[path, reply] : c.routes) {
        script.on(path, reply);
    }
    LoopbackServer server(script);
    startRun(server.baseUrl());

    testing::ConsoleCapture console;
    const auto outcome = testing::awaitTask(state_->getDaysRemaining());
    ASSERT_TRUE(outcome.finished);
    const auto out = lines(console.text());

    // The identifier first; a fallback names its exception just before the record's line.
    ASSERT_GE(out.size(), 2U);
    EXPECT_EQ(out.front(), "dev-1");
    // The size check comes first because with only two lines the one before last is the
    // identifier, not a possible exception. `rfind(prefix, 0) == 0` matches at the start of the
    // line only.
    const bool exceptionLogged = out.size() >= 3 && out[out.size() - 2].rfind("Exception ", 0) == 0;
    EXPECT_EQ(exceptionLogged, c.fellBack) << console.text();
    if (!c.fellBack) {
        ASSERT_GE(out.size(), 3U);
        EXPECT_EQ(out[1].rfind("Response status: ", 0), 0U) << out[1];
        EXPECT_EQ(out[2].rfind("Response body: ", 0), 0U) << out[2];
    }

    // Whatever the store sends, the lookup ends with a record.
    ASSERT_FALSE(outcome.error) << "lookup failed";
    // Safe to dereference only after the asserts above have shown that the task finished without
    // an error.
    EXPECT_EQ(*outcome.value, c.expected);
    EXPECT_EQ(out.back(), c.expected.toString());

    // Only a parsed reply is stored, and then both values, after the identifier, in order.
    const std::string file = fileAfterSaves();
    // A parsed reply is not enough: "empty_body" does not fall back, yet its default record must
    // not be stored. For "active_one" the file is
    // {"moltiva.mac":"dev-1","moltiva.firstActivation":5,"moltiva.active":true}, and the
    // comparison is on the exact text, so key order counts.
    if (!c.fellBack && c.expected != defaultRecord) {
        EXPECT_EQ(file, R"({"moltiva.mac":"dev-1","moltiva.firstActivation":)" +
                            std::to_string(c.expected.firstActivation()) + R"(,"moltiva.active":)" +
                            (c.expected.active() ? "true" : "false") + "}");
    } else {
        EXPECT_EQ(file, R"({"moltiva.mac":"dev-1"})");
    }
    // Whenever the run ends, the file holds both values of the record or neither.
    for (const auto &state : fileStates_->seen()) {
        // A missing file becomes empty text, which holds neither key and so passes. The check
        // compares two yes-or-no answers: a state with just one of the keys fails, as it would if
        // the two values were saved one after the other.
        const std::string text = state.value_or("");
        EXPECT_EQ(text.find("\"moltiva.firstActivation\"") != std::string::npos,
                  text.find("\"moltiva.active\"") != std::string::npos)
            << text;
    }
}

// The brand ends in the two UTF-8 bytes C3 A9, one accented letter. Read as Latin-1 they are two
// characters, which the record holds in UTF-8 as C3 83 C2 A9; the charset cases tell the two
// readings apart that way.
const char *const acmeUtf8 = "{\"firstActivation\": 5, \"brand\": \"Acm\xC3\xA9\"}";

// Several bodies are broken in one respect only, so the fallback has a single cause. The oversized
// one is 1,048,577 spaces and then a valid "{}"; in the invalid UTF-8 one, C3 is followed by "(",
// which cannot continue a sequence. "silent_server" lasts as long as the fixture's inactivity
// timeout of 2 seconds. The names become part of the test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, LookupReplies,
    ::testing::Values(
        LookupCase{"empty_body", {{getPath, Reply::ok("")}}, defaultRecord, false},
        LookupCase{
            "active_one",
            {{getPath, withType(R"({"firstActivation": 5, "active": 1})", "application/json")}},
            ActivationData(5, true, false),
            false},
        LookupCase{"array_falls_back", {{getPath, Reply::ok("[]")}}, defaultRecord, true},
        LookupCase{"null_falls_back", {{getPath, Reply::ok("null")}}, defaultRecord, true},
        LookupCase{"member_of_wrong_type_falls_back",
                   {{getPath, Reply::ok(R"({"firstActivation": "5"})")}},
                   defaultRecord,
                   true},
        LookupCase{"utf8_charset",
                   {{getPath, withType(acmeUtf8, "application/json; charset=UTF-8")}},
                   ActivationData(5, false, false, "Acm\xC3\xA9"),
                   false},
        LookupCase{"utf8_without_hyphen_is_latin1",
                   {{getPath, withType(acmeUtf8, "application/json; charset=utf8")}},
                   ActivationData(5, false, false, "Acm\xC3\x83\xC2\xA9"),
                   false},
        LookupCase{"no_charset_is_latin1",
                   {{getPath, withType(acmeUtf8, "application/json")}},
                   ActivationData(5, false, false, "Acm\xC3\x83\xC2\xA9"),
                   false},
        LookupCase{"invalid_utf8_falls_back",
                   {{getPath, withType("{\"firstActivation\": 5, \"brand\": \"\xC3(\"}",
                                       "application/json; charset=utf-8")}},
                   defaultRecord,
                   true},
        LookupCase{"invalid_content_type_falls_back",
                   {{getPath, withType(R"({"firstActivation": 5})", "application json")}},
                   defaultRecord,
                   true},
        LookupCase{
            "html_error_page_falls_back",
            {{getPath, Reply::withStatus(500, "Internal Server Error", "<html>oops</html>")}},
            defaultRecord,
            true},
        LookupCase{"redirect_then_record",
                   {{getPath, Reply::redirect(302, "/final")},
                    {"/final", Reply::ok(R"({"firstActivation": 9, "active": 1})")}},
                   ActivationData(9, true, false),
                   false},
        LookupCase{"gzip_body",
                   {{getPath, Reply::gzipped(R"({"firstActivation": 11, "active": 1.0})",
                                             "application/json")}},
                   ActivationData(11, true, false),
                   false},
        LookupCase{"truncated_gzip_falls_back",
                   {{getPath, truncated(Reply::gzipped(R"({"firstActivation": 5, "active": 1})",
                                                       "application/json"),
                                        10)}},
                   defaultRecord,
                   true},
        LookupCase{"body_over_limit_falls_back",
                   {{getPath, Reply::ok(QByteArray(1024 * 1024 + 1, ' ') + "{}")}},
                   defaultRecord,
                   true},
        LookupCase{"silent_server_falls_back", {{getPath, Reply::hang()}}, defaultRecord, true},
        LookupCase{"closed_connection_falls_back",
                   {{getPath, Reply::closeConnection()}},
                   defaultRecord,
                   true}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// What real stores send when they have no record (WordPress's JSON errors, an error status
// with an empty body) never overrides the stored state: the lookup falls back to it. A valid
// record counts whatever the status, and a 200 with an empty body keeps the default record.
TEST_F(StatusServiceLookupTest, RepliesWithoutARecordKeepTheStoredState)
{
    // Registration started 5 days ago, as an earlier lookup stored it.
    constexpr std::int64_t fiveDaysAgo = 1'767'225'600'000 - 5 * 86'400'000;
    // Five days back (1,766,793,600,000) instead of the default's thirty, so a fallback to the
    // stored state cannot be mistaken for the default record.
    const ActivationData stored(fiveDaysAgo, false, false);
    const ActivationData record(9, true, false);
    const QByteArray restNoRoute =
        R"({"code":"rest_no_route","message":"No route was found matching the URL and request )"
        R"(method.","data":{"status":404}})";
    // `fellBack` is kept apart from `expected` because the two do not follow the HTTP status: a
    // 404 with a record counts as a reply, while a 200 holding an array falls back.
    const struct {
        const char *name;
        Reply reply;
        ActivationData expected;
        bool fellBack;
    } cases[] = {
        {"500 empty", Reply::withStatus(500, "Internal Server Error", ""), stored, true},
        {"403 empty", Reply::withStatus(403, "Forbidden", ""), stored, true},
        {"429 empty", Reply::withStatus(429, "Too Many Requests", ""), stored, true},
        {"404 rest_no_route", Reply::withStatus(404, "Not Found", restNoRoute), stored, true},
        {"200 database error", Reply::ok(R"({"error":"database"})", "application/json"), stored,
         true},
        {"200 array", Reply::ok("[]", "application/json"), stored, true},
        {"200 null", Reply::ok("null", "application/json"), stored, true},
        {"200 wrong-typed member", Reply::ok(R"({"firstActivation": "10"})"), stored, true},
        {"404 with a record",
         Reply::withStatus(404, "Not Found", R"({"firstActivation":9,"active":1})"), record, false},
        {"200 empty", Reply::ok(""), defaultRecord, false},
    };
    // One server answers for all the cases; the loop scripts the same path anew before each run,
    // after the server has been built.
    ScriptedReplies script;
    LoopbackServer server(script);
    for (const auto &c : cases) {
        script.on(getPath, c.reply);
        // Gives each case an empty store. The previous case ended in fileAfterSaves, so no earlier
        // save is left to bring the file back.
        std::filesystem::remove(prefsFile());
        startRun(server.baseUrl());
        // The values are stored and awaited before the lookup starts. This also fixes the key
        // order expected below: the two seeded values first, then the identifier that the lookup
        // adds.
        ASSERT_TRUE(testing::awaitTask(store_->open()).value);
        ASSERT_TRUE(testing::awaitTask(store_->setInt("firstActivation", fiveDaysAgo)).value);
        ASSERT_TRUE(testing::awaitTask(store_->setBool("active", false)).value);

        testing::ConsoleCapture console;
        const auto outcome = testing::awaitTask(state_->getDaysRemaining());
        ASSERT_TRUE(outcome.value) << c.name;
        EXPECT_EQ(*outcome.value, c.expected) << c.name;
        const auto out = lines(console.text());
        // Identifier, status, body and record make four lines; a fallback adds its exception
        // before the record. Index 3 is therefore the exception or the record itself.
        ASSERT_EQ(out.size(), c.fellBack ? 5U : 4U) << console.text();
        EXPECT_EQ(out[1].rfind("Response status: ", 0), 0U) << out[1];
        EXPECT_EQ(out[3].rfind("Exception ", 0) == 0, c.fellBack) << c.name << ": " << out[3];
        EXPECT_EQ(out.back(), c.expected.toString()) << c.name;

        // The condition groups as (fellBack || expected is the default) ? stored : record. For
        // "200 empty" the lookup shows the default record while the file keeps the seeded five-day
        // value.
        const ActivationData kept = c.fellBack || c.expected == defaultRecord ? stored : record;
        EXPECT_EQ(fileAfterSaves(),
                  R"({"moltiva.firstActivation":)" + std::to_string(kept.firstActivation()) +
                      R"(,"moltiva.active":)" + (kept.active() ? "true" : "false") +
                      R"(,"moltiva.mac":"dev-1"})")
            << c.name;
    }
}

// Covers both ends of the fallback without any reply: nothing stored yet gives the default record,
// and stored values give those values.
TEST_F(StatusServiceLookupTest, NoServerFallsBackToTheLastStoredState)
{
    // Relies on nothing listening on port 1 of the local machine, so the request fails without a
    // server.
    const QString unreachable = QStringLiteral("https://127.0.0.1:1");
    startRun(unreachable);
    auto first = testing::awaitTask(state_->getDaysRemaining());
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*first.value, defaultRecord);

    // An earlier reply left its values; a later run without the service shows them.
    EXPECT_TRUE(testing::awaitTask(store_->setInt("firstActivation", 77)).value);
    // Both saves are awaited before startRun replaces the store, since the second run knows these
    // values only from the file.
    EXPECT_TRUE(testing::awaitTask(store_->setBool("active", true)).value);
    startRun(unreachable);
    testing::ConsoleCapture console;
    const auto second = testing::awaitTask(state_->getDaysRemaining());
    ASSERT_TRUE(second.value);
    EXPECT_EQ(*second.value, ActivationData(77, true, false));
    const auto out = lines(console.text());
    ASSERT_EQ(out.size(), 3U);
    // Spelled out rather than built with toString, so this line pins the printed format that other
    // checks merely compare with itself.
    EXPECT_EQ(out[2], "ActivationData{firstActivation: 77, active: true}");
}

// A lookup prepared when the screen is built (its connection made ahead) ends as an unprepared
// one does, with the record or the fallback, on one connection to the store.
TEST_F(StatusServiceLookupTest, APreparedLookupEndsAsAnUnpreparedOne)
{
    ScriptedReplies script;
    script.on(getPath, Reply::ok(R"({"firstActivation":42,"active":true})"));
    LoopbackServer server(script);
    for (const QString &base : {server.baseUrl(), QStringLiteral("https://127.0.0.1:1")}) {
        SCOPED_TRACE(base.toStdString());
        std::vector<std::vector<std::string>> consoles;
        std::vector<ActivationData> records;
        // The unprepared run goes first, so index 0 is the reference and index 1 the prepared
        // lookup. The preference file is not cleared between the runs.
        for (const bool prepared : {false, true}) {
            startRun(base);
            // Counted before prepareLookup, so a connection made ahead is included: preparing and
            // then opening a second one for the request would give 2 and fail. With the
            // unreachable address this server's count should not move.
            const int connectionsBefore = server.acceptedConnections();
            testing::ConsoleCapture console;
            if (prepared) {
                state_->prepareLookup();
            }
            const auto outcome = testing::awaitTask(state_->getDaysRemaining());
            ASSERT_TRUE(outcome.value);
            records.push_back(*outcome.value);
            // The elapsed time differs from run to run and has to go before the two consoles can
            // be compared.
            consoles.push_back(lines(testing::withoutElapsedTime(console.text())));
            EXPECT_LE(server.acceptedConnections() - connectionsBefore, 1);
        }
        EXPECT_EQ(records[1], records[0]);
        EXPECT_EQ(consoles[1], consoles[0]);
    }
}

// Text from the store reaches the console with its control characters as visible escapes,
// so a reply cannot forge console lines or drive a terminal.
TEST_F(StatusServiceLookupTest, ControlCharactersFromTheStoreAreEscapedOnTheConsole)
{
    ScriptedReplies script;
    LoopbackServer server(script);
    const struct {
        Reply reply;
        std::vector<std::string> console;
    } cases[] = {
        {Reply::ok("{}\n\x1b[2JException forged\r\t\x9b"),
         {"dev-1", "Response status: 200",
          "Response body: {}\\n\\x1b[2JException forged\\r\\t\\u009b"}},
        {Reply::redirect(302, "ftp://store/\x1b]0;title\x07"),
         {"dev-1", "Exception Redirect to an unsupported address: ftp://store/\\x1b]0;title\\x07"}},
    };
    for (const auto &c : cases) {
        script.on(getPath, c.reply);
        startRun(server.baseUrl());
        testing::ConsoleCapture console;
        ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).finished);
        std::vector<std::string> out = lines(console.text());
        ASSERT_GE(out.size(), c.console.size()) << console.text();
        // Only the leading lines are compared; what the lookup prints after them is left out. The
        // size check above keeps resize from padding a short console with empty lines.
        out.resize(c.console.size());
        EXPECT_EQ(out, c.console) << console.text();
    }
}

// Stored values of another kind came from an edited file: the fallback ignores each of them,
// says so, keeps the default's value and leaves the file as it is.
TEST_F(StatusServiceLookupTest, StoredValuesOfTheWrongKindAreIgnoredByTheFallback)
{
    const QString unreachable = QStringLiteral("https://127.0.0.1:1");
    // Each value is judged by itself: in the first case the bad firstActivation takes the default
    // while the stored `active` still counts. The number 1 is refused for a stored `active`,
    // though a reply's 1 is read as true. The `ignored` texts start inside a quotation that the
    // check below opens.
    const struct {
        const char *file;
        ActivationData expected;
        std::vector<std::string> ignored;
    } cases[] = {
        {R"({"moltiva.mac":"dev-1","moltiva.firstActivation":"5","moltiva.active":true})",
         ActivationData(defaultFirstActivation, true, false),
         {"firstActivation\" is not an integer"}},
        {R"({"moltiva.mac":"dev-1","moltiva.firstActivation":77,"moltiva.active":1})",
         ActivationData(77, false, false),
         {"active\" is not a boolean"}},
        {R"({"moltiva.mac":"dev-1","moltiva.firstActivation":1.5,"moltiva.active":null})",
         defaultRecord,
         {"firstActivation\" is not an integer", "active\" is not a boolean"}},
    };
    for (const auto &c : cases) {
        // The file is written before the run exists, so the folder must be made here; an ofstream
        // does not create it. The temporary stream closes at the end of its statement, which puts
        // the text on disk before startRun.
        std::filesystem::create_directories(prefsFile().parent_path());
        std::ofstream(prefsFile(), std::ios::binary | std::ios::trunc) << c.file;
        startRun(unreachable);
        testing::ConsoleCapture console;
        const auto outcome = testing::awaitTask(state_->getDaysRemaining());
        ASSERT_TRUE(outcome.value) << c.file;
        EXPECT_EQ(*outcome.value, c.expected) << c.file;

        // The identifier, the request's failure, one line a value ignored, the record.
        const auto out = lines(console.text());
        ASSERT_EQ(out.size(), 3 + c.ignored.size()) << console.text();
        EXPECT_EQ(out[1].rfind("Exception ", 0), 0U) << out[1];
        for (std::size_t i = 0; i < c.ignored.size(); ++i) {
            // For the first case this gives: Exception The preference "firstActivation" is not an
            // integer; it is ignored. With two bad values the order matters, firstActivation
            // before active.
            EXPECT_EQ(out[2 + i], "Exception The preference \"" + c.ignored[i] + "; it is ignored");
        }
        EXPECT_EQ(out.back(), c.expected.toString());
        // Compares the exact text, even after the extra save that fileAfterSaves asks for, so
        // values such as 1.5 and null must survive being written back.
        EXPECT_EQ(fileAfterSaves(), c.file);
    }
}

// The identifier holds characters with a meaning in a URL. Left unescaped, "&mac=x" would become a
// second query item and "#" would cut off the rest as a fragment.
TEST_F(StatusServiceLookupTest, IdentifierTravelsAsOneQueryValue)
{
    ScriptedReplies script;
    script.on(getPath, Reply::ok(""));
    LoopbackServer server(script);
    const QString identifier = QStringLiteral("a b&mac=x#y+z caf\u00e9");
    startRun(server.baseUrl(), identifier);
    ASSERT_TRUE(testing::awaitTask(state_->getDaysRemaining()).value);

    ASSERT_EQ(server.requests().size(), 1);
    // A percent-encoded target is plain ASCII, so reading it as Latin-1 loses nothing.
    const QUrl target(QString::fromLatin1(server.requests().front().target));
    const QUrlQuery query(target);
    ASSERT_EQ(query.queryItems().size(), 1);
    // QUrlQuery does not turn "+" into a space, so a space sent as "+" would come back as "+" and
    // fail here.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("mac"), QUrl::FullyDecoded), identifier);
}

} // namespace
} // namespace moltiva
