// Many status lookups and device resets, interleaved, against a store that misbehaves at
// random. Bounded by time and by count; the seed and the figures are printed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "await_task.h"
#include "core/errors.h"
#include "core/preference_file.h"
#include "core/registration_window.h"
#include "fake_identifier_provider.h"
#include "loopback_server.h"
#include "misbehaving_store.h"
#include "service/my_home_page_state.h"
#include "service/preference_store.h"
#include "transfer/transfers.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace moltiva {
namespace {

using loopback::LoopbackServer;
using testing::MisbehavingStore;

// Runs rounds of concurrent lookups and resets on one page state against a loopback server whose
// replies come from a seeded misbehaving store. Each outcome goes to the figures, console lines go
// to a tally, and a timer samples the preference file while the rounds wait in the event loop.
// Rounds stop at the first unexpected outcome, at the operation limit or when the time is up. The
// expectations then compare the tallies with what the store served, and the memory in use with its
// level after warm-up.
constexpr std::uint32_t defaultSeed = 20260101;
constexpr int defaultSeconds = 90;
// Checked between rounds, so a run can end slightly above it: 2999 operations and a round of four
// make 3003.
constexpr int maxOperations = 3000;
// Memory is first measured after this many operations, so caches and pools filled early do not
// count as growth. A run must also reach twice this number to pass.
constexpr int warmUpOperations = 200;
constexpr int maxOperationsInFlight = 4;
// The injected time limit: a hang costs this, not the program's 30 seconds.
constexpr std::chrono::milliseconds timeLimit{300};
// Far beyond the slowest legitimate operation: seven slow redirects.
constexpr std::chrono::seconds operationDeadline{15};
// What the allocator may keep of the run's peaks; a leak of a few hundred bytes per
// operation over thousands of operations shows clearly above it.
constexpr double rssGrowthBoundMiB = 4.0;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so RSS says nothing
// about leaks there; its leak checker does that job at exit.
constexpr bool rssIsMeaningful = false;
#else
constexpr bool rssIsMeaningful = true;
#endif

const std::string identifier = "soak-device";

// An unset variable, or one that does not parse as an int, gives the fallback. Zero is taken as
// given: a duration of 0 seconds runs no round, and the minimum of operations then fails the test.
int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Empty outside Linux or when the file cannot be read; the growth check is then skipped.
std::optional<double> residentMiB()
{
#ifdef __linux__
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The second field is the resident size in pages. With pages of 4096 bytes, 25600 of them give
    // 100 MiB.
    if (statm >> pages >> resident) {
        return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
               (1024.0 * 1024.0);
    }
#endif
    return std::nullopt;
}

// Why a lookup fell back or a reset failed, from the failure's text.
std::string failureKind(const std::string &what)
{
    const std::pair<const char *, const char *> kinds[] = {
        {"No progress", "time limit"},
        {"Redirect limit exceeded", "redirect limit"},
        {"Redirect loop detected", "redirect loop"},
        {"https to http", "redirect to http"},
        {"FormatException", "JSON syntax"},
        {"ActivationData", "no record"},
        {"without a record", "error status without a record"},
        {"is not valid", "undecodable text"},
        {"Invalid media type", "invalid Content-Type"},
        {"larger than", "body limit"},
        {"ends before its gzip stream", "truncated gzip"},
        {"Malformed status line", "malformed status line"},
    };
    // The first marker found decides, so the order of the table matters for a text that contains
    // several.
    for (const auto &[marker, kind] : kinds) {
        if (what.find(marker) != std::string::npos) {
            return kind;
        }
    }
    // An unlisted failure keeps its full text, so it appears under its own name in the figures.
    return "network: " + what;
}

// Counts console lines by kind while keeping only the line being written, so a long run's
// console costs no memory.
class ConsoleTally final : public std::streambuf {
public:
    std::map<std::string, int> fallbacks; // "Exception " lines: lookups that fell back
    int unhandled = 0;                    // failures of detached tasks
    int saveErrors = 0;

protected:
    // No put area is set up, so single characters arrive here at once instead of waiting in a
    // buffer.
    int_type overflow(int_type ch) override
    {
        if (ch != traits_type::eof()) {
            put(traits_type::to_char_type(ch));
        }
        return ch;
    }

    // Takes whole strings. Returning less than `count` would tell the stream that the write
    // failed.
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i) {
            put(text[i]);
        }
        return count;
    }

private:
    // Classifies a line when its newline arrives; text without one is not counted.
    void put(char ch)
    {
        if (ch != '\n') {
            line_.push_back(ch);
            return;
        }
        const std::string exceptionPrefix = "Exception ";
        // The prefix is cut off before the cause is looked up: "Exception " followed by a text
        // containing "No progress" counts as "time limit".
        if (line_.starts_with(exceptionPrefix)) {
            ++fallbacks[failureKind(line_.substr(exceptionPrefix.size()))];
        } else if (line_.starts_with("Unhandled asynchronous error")) {
            ++unhandled;
        } else if (line_.starts_with("Error saving preferences") ||
                   line_.starts_with("Unable to determine where")) {
            ++saveErrors;
        }
        line_.clear();
    }

    // The text since the last newline, kept between calls because one line may arrive in several
    // writes.
    std::string line_;
};

// Sends std::cout to another buffer for the length of a scope. The buffer must outlive this
// object, and copying is ruled out because a second destructor would restore the old buffer again.
// Output through printf does not pass through it.
class ConsoleRedirect {
public:
    explicit ConsoleRedirect(std::streambuf *to) : previous_(std::cout.rdbuf(to)) {}
    ~ConsoleRedirect() { std::cout.rdbuf(previous_); }
    ConsoleRedirect(const ConsoleRedirect &) = delete;
    ConsoleRedirect &operator=(const ConsoleRedirect &) = delete;

private:
    std::streambuf *previous_;
};

// Reads the preference file every few milliseconds while the event loop runs. Saves happen on
// the store's own thread, so the samples fall at any point of a save.
class FileSampler {
public:
    explicit FileSampler(std::filesystem::path file) : file_(std::move(file))
    {
        // The lambda holds `this`, which stays valid because the QTimer member makes the sampler
        // impossible to copy or move. The timer is declared last and so destroyed first, which
        // ends the sampling before the path goes.
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
        timer_.start(2);
    }

    int samples = 0;
    // Attempts at which the file could not be opened, for example before the first save; they are
    // not counted as samples.
    int missing = 0;
    std::vector<std::string> unreadable; // the first few, for the message

private:
    void sample()
    {
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            ++missing;
            return;
        }
        ++samples;
        // Read once in full, so the message shows the very bytes that failed to decode and not a
        // later state of the file.
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            const PreferenceMap map = decodePreferences(bytes);
            for (const auto &[name, value] : map.members()) {
                const bool known = name == "moltiva.mac" || name == "moltiva.firstActivation" ||
                                   name == "moltiva.active";
                if (!known) {
                    throw GeneralFailure("unknown member " + name);
                }
            }
            // A map without an identifier passes, since a sample may fall between a reset's
            // clearing and its storing again. Only a different identifier is an error.
            if (map.getString("mac").value_or(identifier) != identifier) {
                throw GeneralFailure("another identifier");
            }
        } catch (const std::exception &e) {
            // One entry is enough to fail the test, so the limit bounds memory without changing
            // the verdict.
            if (unreadable.size() < 5) {
                unreadable.push_back(std::string(e.what()) + ": " + bytes);
            }
        }
    }

    std::filesystem::path file_;
    QTimer timer_;
};

// The result of one operation. If `finished` is false, the rest says nothing about success. A
// finished lookup has a record or an error; a reset never has a record, and a null error means it
// completed.
struct Outcome {
    bool finished = false;
    bool lookup = false;
    std::optional<ActivationData> record;
    std::exception_ptr error;
};

// Needs a non-null pointer, because rethrowing a null one is undefined. The callers pass the error
// of an operation known to have failed.
std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Starts one to four operations together, most of them lookups, and waits for all of them.
std::vector<Outcome> runRound(MyHomePageState *state, std::mt19937 *random, bool resetsAllowed)
{
    const int count = std::uniform_int_distribution<int>(1, maxOperationsInFlight)(*random);
    testing::TaskGroup group;
    std::vector<std::function<Outcome()>> results;
    for (int i = 0; i < count; ++i) {
        // Four draws out of five give a lookup. While resets are not allowed, the short circuit
        // takes no number from the generator.
        const bool lookup =
            !resetsAllowed || std::uniform_int_distribution<int>(0, 4)(*random) != 0;
        if (lookup) {
            const auto outcome = group.add(state->getDaysRemaining());
            // Reads the shared outcome when called, not when created, so it must not run before
            // the wait below is over.
            results.emplace_back([outcome] {
                return Outcome{outcome->finished, true, outcome->value, outcome->error};
            });
        } else {
            const auto outcome = group.add(state->resetDevice());
            results.emplace_back([outcome] {
                return Outcome{outcome->finished, false, std::nullopt, outcome->error};
            });
        }
    }
    // Operations still open at the deadline are reported through `finished`, and the figures count
    // them as hung.
    group.wait(operationDeadline);
    std::vector<Outcome> outcomes;
    for (const auto &result : results) {
        outcomes.push_back(result());
    }
    return outcomes;
}

// The default record starts the registration window 30 days before its lookup.
bool isDefaultStart(std::int64_t firstActivation)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The lookup ran before this check, so its default start cannot be later than now minus the
    // window. It may be up to an hour earlier: with now at 2,600,000,000 ms and a window of
    // 2,592,000,000 ms, starts above 4,400,000 and up to 8,000,000 are accepted.
    const std::int64_t latest =
        now.count() -
        std::chrono::duration_cast<std::chrono::milliseconds>(registrationWindow).count();
    return firstActivation <= latest && firstActivation > latest - 3'600'000;
}

// Sorts outcomes into counts and a list of unexpected ones. A hung operation raises `operations`
// but neither `lookups` nor `resets`, so those two add up to the total only when nothing hung.
struct Figures {
    int operations = 0;
    int lookups = 0;
    int records = 0;
    int resets = 0;
    int resetsCompleted = 0;
    std::map<std::string, int> resetFailures;
    // Any entry ends the run after the current round and fails the test.
    std::vector<std::string> unexpected;

    // A lookup ends with a record (a reply's, one restored from the preferences, or the
    // default), whatever the store sent; a reset completes or fails with a GeneralFailure.
    void count(const Outcome &outcome)
    {
        ++operations;
        if (!outcome.finished) {
            unexpected.push_back(outcome.lookup ? "a lookup hung" : "a reset hung");
        } else if (outcome.lookup) {
            countLookup(outcome);
        } else {
            countReset(outcome);
        }
    }

private:
    void countLookup(const Outcome &outcome)
    {
        ++lookups;
        if (outcome.record) {
            ++records;
            const std::pair values{outcome.record->firstActivation(), outcome.record->active()};
            const auto &good = MisbehavingStore::goodRecords();
            // A record must equal one the store can send, in both values together, or be the
            // inactive default. A mixture of two good records is therefore reported, unless it
            // happens to match one of these.
            if (std::find(good.begin(), good.end(), values) == good.end() &&
                !(isDefaultStart(values.first) && !values.second)) {
                unexpected.push_back("unknown record " + outcome.record->toString());
            }
            return;
        }
        // A finished lookup without a record carries an error, which `describe` can rethrow.
        unexpected.push_back("lookup failed: " + describe(outcome.error));
    }

    void countReset(const Outcome &outcome)
    {
        ++resets;
        if (!outcome.error) {
            ++resetsCompleted;
            return;
        }
        try {
            std::rethrow_exception(outcome.error);
        } catch (const GeneralFailure &e) {
            // A GeneralFailure is a legitimate end for a reset, so it is only counted by kind.
            // Other exceptions, such as the programming error for unopened preferences, are
            // unexpected.
            ++resetFailures[failureKind(e.what())];
        } catch (...) {
            unexpected.push_back("reset failed: " + describe(outcome.error));
        }
    }
};

// The map is const, so `find` is used instead of indexing; a kind that never occurred counts as 0.
int countOf(const std::map<std::string, int> &counts, const std::string &kind)
{
    const auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
}

int countOf(const std::map<MisbehavingStore::Kind, int> &counts, MisbehavingStore::Kind kind)
{
    const auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
}

void print(const Figures &figures, const ConsoleTally &tally, const MisbehavingStore &store,
           const FileSampler &sampler, double seconds)
{
    // A lookup that fell back still ends with a record, so the fallbacks are subtracted below: 100
    // records with 30 fallbacks are printed as 70 from replies.
    int fallbacks = 0;
    for (const auto &[kind, n] : tally.fallbacks) {
        fallbacks += n;
    }
    std::printf("soak: %d operations in %.1f s: %d lookups, %d resets\n", figures.operations,
                seconds, figures.lookups, figures.resets);
    std::printf("soak: lookups: %d records from replies, %d fallbacks\n",
                figures.records - fallbacks, fallbacks);
    for (const auto &[kind, n] : tally.fallbacks) {
        std::printf("soak:   fallback, %s: %d\n", kind.c_str(), n);
    }
    std::printf("soak: resets: %d completed\n", figures.resetsCompleted);
    for (const auto &[kind, n] : figures.resetFailures) {
        std::printf("soak:   reset failed, %s: %d\n", kind.c_str(), n);
    }
    std::string served;
    for (const auto &[kind, n] : store.served()) {
        served += " " + MisbehavingStore::kindName(kind) + " " + std::to_string(n) + ",";
    }
    std::printf("soak: replies served:%s\n", served.c_str());
    std::printf("soak: preference file sampled %d times, %zu unreadable\n", sampler.samples,
                sampler.unreadable.size());
}

TEST(LookupSoak, MisbehavingStoreNeverHangsFailsWronglyCorruptsPreferencesOrGrows)
{
    const auto seed =
        static_cast<std::uint32_t>(setting("MOLTIVA_SOAK_SEED", static_cast<int>(defaultSeed)));
    const auto duration = std::chrono::seconds(setting("MOLTIVA_SOAK_SECONDS", defaultSeconds));
    std::printf("soak: seed %u, at most %d operations or %lld s\n", seed, maxOperations,
                static_cast<long long>(duration.count()));
    std::fflush(stdout);

    // Shared with the server's handler, so the counts read at the end are those of the object that
    // answered the requests.
    auto misbehaving = std::make_shared<MisbehavingStore>(seed);
    LoopbackServer server(
        [misbehaving](const loopback::Request &request) { return (*misbehaving)(request); });
    // Keeping thousands of requests would show up as memory growth and hide or imitate a leak.
    server.setKeepRequests(false);

    QTemporaryDir dir;
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / "app" / "preferences.json";
    PreferenceStore store([file] {
        // The "app" directory does not exist in the fresh temporary directory, so it is created
        // before the path is handed out.
        std::filesystem::create_directories(file.parent_path());
        return std::optional(file);
    });
    testing::FakeIdentifierProvider provider(QString::fromStdString(identifier));
    Transfers transfers;
    HomePageDependencies deps;
    // The state works through these pointers, so the store, the transfers and the provider are
    // declared before it and are destroyed after it.
    deps.preferences = &store;
    deps.transfers = &transfers;
    deps.identifierProvider = &provider;
    // Lets the client accept the certificate of the loopback server, which comes from the test's
    // own authority.
    deps.http.extraCaPem = LoopbackServer::caCertificate().toPem();
    deps.http.inactivityTimeout = timeLimit;
    deps.storeBaseUrl = server.baseUrl().toStdString();
    MyHomePageState state(std::move(deps));

    FileSampler sampler(file);
    ConsoleTally tally;
    Figures figures;
    std::optional<double> rssAfterWarmUp;
    // Derived from the same seed but different from the store's, so one printed number fixes both
    // the replies and the choice of operations.
    std::mt19937 random(seed ^ 0x5eedU);
    const auto started = std::chrono::steady_clock::now();
    {
        // The inner block restores std::cout before the tally goes out of scope.
        ConsoleRedirect redirect(&tally);
        // The limits are tested between rounds, so a round that has begun is waited for even when
        // the time runs out.
        while (figures.unexpected.empty() && figures.operations < maxOperations &&
               std::chrono::steady_clock::now() - started < duration) {
            // Resets need the preferences opened, which the first lookup makes sure of.
            for (const Outcome &outcome : runRound(&state, &random, figures.operations > 0)) {
                figures.count(outcome);
            }
            // Set once, at the first round boundary with at least 200 operations; it stays empty
            // if the run ends earlier.
            if (!rssAfterWarmUp && figures.operations >= warmUpOperations) {
                rssAfterWarmUp = residentMiB();
            }
        }
    }
    // Measured before the report and the expectations, so their own allocations do not count.
    const std::optional<double> rssAfterRun = residentMiB();
    print(figures, tally, *misbehaving, sampler,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (rssAfterWarmUp && rssAfterRun) {
        std::printf("soak: RSS after warm-up (%d operations) %.1f MiB, after the run %.1f MiB "
                    "(%+.1f MiB)\n",
                    warmUpOperations, *rssAfterWarmUp, *rssAfterRun,
                    *rssAfterRun - *rssAfterWarmUp);
    }
    std::fflush(stdout);

    // The message is evaluated only on failure, so `front` is not called on an empty list.
    EXPECT_TRUE(figures.unexpected.empty()) << figures.unexpected.front();
    EXPECT_GE(figures.operations, warmUpOperations * 2) << "too few operations to say anything";
    // These counts do not separate lookups from resets. The first comparison covers lookups alone
    // and is therefore an upper bound, while the second adds the failed resets and can ask for
    // equality.
    const auto &served = misbehaving->served();
    // Only replies that are no record (wrong types, not an object) fall back as such.
    EXPECT_LE(countOf(tally.fallbacks, "no record"),
              countOf(served, MisbehavingStore::Kind::WrongType) +
                  countOf(served, MisbehavingStore::Kind::NotAnObject));
    // A gzip stream cut short never passes for a whole reply.
    EXPECT_EQ(countOf(tally.fallbacks, "truncated gzip") +
                  countOf(figures.resetFailures, "truncated gzip"),
              countOf(served, MisbehavingStore::Kind::TruncatedGzip));
    EXPECT_EQ(tally.unhandled, 0);
    EXPECT_EQ(tally.saveErrors, 0);
    // Without a single sample, an empty list of unreadable files would prove nothing.
    EXPECT_GT(sampler.samples, 0);
    EXPECT_TRUE(sampler.unreadable.empty()) << sampler.unreadable.front();
    // Growth is judged only with both measurements at hand and where resident memory reflects
    // leaks.
    if (rssIsMeaningful && rssAfterWarmUp && rssAfterRun) {
        EXPECT_LE(*rssAfterRun - *rssAfterWarmUp, rssGrowthBoundMiB);
    }
}

} // namespace
} // namespace moltiva
