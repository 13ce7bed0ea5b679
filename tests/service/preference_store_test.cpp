// The preference store: values across processes, saves, failures, exit and the file's mode.
#include "service/preference_store.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "preference_test_support.h"

namespace moltiva {
namespace {

using testing::await;
using testing::awaitTask;
using testing::ConsoleCapture;
using testing::FileStates;
using testing::fixedLocator;
using testing::readBytes;
using testing::writeBytes;

class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The file sits in a directory that does not exist yet: the first save creates it.
    std::filesystem::path file() const
    {
        return std::filesystem::path(dir_.path().toStdString()) / "prefs" / "preferences.json";
    }

    // A new process's store: its own copy, read from the file by its first open.
    std::unique_ptr<PreferenceStore> newProcess() const
    {
        return std::make_unique<PreferenceStore>(fixedLocator(file()));
    }

    void seedFile(const std::string &bytes) const
    {
        std::filesystem::create_directories(file().parent_path());
        writeBytes(file(), bytes);
    }

private:
    QTemporaryDir dir_;
};

using Clock = std::chrono::steady_clock;

// What a failed open must leave as it found it: the kind of thing at the path and its mode.
std::pair<std::filesystem::file_type, std::filesystem::perms>
statusOf(const std::filesystem::path &path)
{
    const auto status = std::filesystem::symlink_status(path);
    return {status.type(), status.permissions()};
}

bool setValue(PreferenceStore &store, const std::string &key, const PreferenceValue &value)
{
    if (const auto *text = std::get_if<std::string>(&value)) {
        return await(store.setString(key, *text));
    }
    if (const auto *integer = std::get_if<std::int64_t>(&value)) {
        return await(store.setInt(key, *integer));
    }
    return await(store.setBool(key, std::get<bool>(value)));
}

PreferenceValue getLike(const PreferenceStore &store, const std::string &key,
                        const PreferenceValue &like)
{
    if (std::holds_alternative<std::string>(like)) {
        return store.getString(key).value();
    }
    if (std::holds_alternative<std::int64_t>(like)) {
        return store.getInt(key).value();
    }
    return store.getBool(key).value();
}

TEST_F(PreferenceStoreTest, EveryKindOfValueComesBackInTheNextProcess)
{
    const struct {
        const char *key;
        PreferenceValue value;
    } cases[] = {
        {"quote", std::string("say \"hi\"")},
        {"backslash", std::string("C:\\dir\\")},
        {"lineBreak", std::string("a\nb\r\n")},
        {"controls", std::string("\x01\x1f\t\b\f")},
        {"delete", std::string("\x7f")},
        {"accented", std::string("àèéìòù ÄÖß")},
        {"nonLatin", std::string("Привет 中文 العربية 😀")},
        {"spaces", std::string("  abc\n")},
        {"empty", std::string("")},
        {"negative", std::int64_t{-1700000000123}},
        {"zero", std::int64_t{0}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"yes", true},
        {"no", false},
    };
    {
        const auto writer = newProcess();
        await(writer->open());
        for (const auto &c : cases) {
            EXPECT_TRUE(setValue(*writer, c.key, c.value)) << c.key;
        }
    }
    EXPECT_EQ(
        readBytes(file()),
        "{\"moltiva.quote\":\"say \\\"hi\\\"\",\"moltiva.backslash\":\"C:\\\\dir\\\\\","
        "\"moltiva.lineBreak\":\"a\\nb\\r\\n\",\"moltiva.controls\":\"\\u0001\\u001f\\t\\b\\f\","
        "\"moltiva.delete\":\"\x7f\",\"moltiva.accented\":\"àèéìòù ÄÖß\","
        "\"moltiva.nonLatin\":\"Привет 中文 العربية 😀\",\"moltiva.spaces\":\"  abc\\n\","
        "\"moltiva.empty\":\"\",\"moltiva.negative\":-1700000000123,\"moltiva.zero\":0,"
        "\"moltiva.min\":-9223372036854775808,\"moltiva.max\":9223372036854775807,"
        "\"moltiva.yes\":true,\"moltiva.no\":false}");

    const auto reader = newProcess();
    await(reader->open());
    for (const auto &c : cases) {
        EXPECT_EQ(getLike(*reader, c.key, c.value), c.value) << c.key;
    }
}

TEST_F(PreferenceStoreTest, MembersKeepTheirOrderThroughReplaceAndClear)
{
    const auto store = newProcess();
    await(store->open());
    await(store->setString("mac", "m"));
    await(store->setInt("firstActivation", 1));
    await(store->setBool("active", true));
    await(store->setInt("firstActivation", 2));
    EXPECT_EQ(readBytes(file()),
              R"({"moltiva.mac":"m","moltiva.firstActivation":2,"moltiva.active":true})");

    EXPECT_TRUE(await(store->clear()));
    EXPECT_EQ(readBytes(file()), "{}");
    EXPECT_TRUE(await(store->setString("mac", "n")));
    EXPECT_EQ(readBytes(file()), R"({"moltiva.mac":"n"})");

    // The reset command's order: a clear not waited for, then the identifier stored again.
    await(store->setBool("active", false));
    QCoro::Task<bool> clearing = store->clear();
    EXPECT_FALSE(store->contains("active"));
    EXPECT_TRUE(await(store->setString("mac", "o")));
    EXPECT_TRUE(await(std::move(clearing)));
    EXPECT_EQ(readBytes(file()), R"({"moltiva.mac":"o"})");
}

TEST_F(PreferenceStoreTest, OverlappingSavesLeaveTheFinalCopyInTheFile)
{
    seedFile(R"({"moltiva.mac":"m"})");
    const auto store = newProcess();
    await(store->open());

    QCoro::Task<bool> first = store->setInt("firstActivation", 1700000000000);
    QCoro::Task<bool> second = store->setBool("active", true);
    // The copy changes before the calls return.
    EXPECT_EQ(store->getInt("firstActivation"), 1700000000000);
    EXPECT_EQ(store->getBool("active"), true);
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_EQ(
        readBytes(file()),
        R"({"moltiva.mac":"m","moltiva.firstActivation":1700000000000,"moltiva.active":true})");

    std::vector<QCoro::Task<bool>> saves;
    for (std::int64_t i = 1; i <= 40; ++i) {
        saves.push_back(store->setInt("firstActivation", i));
    }
    for (auto &save : saves) {
        EXPECT_TRUE(await(std::move(save)));
    }
    EXPECT_EQ(readBytes(file()),
              R"({"moltiva.mac":"m","moltiva.firstActivation":40,"moltiva.active":true})");
}

// Values set together never reach the file apart: each call is one save holding all of them,
// even while another such save is still under way.
TEST_F(PreferenceStoreTest, ValuesSetTogetherReachTheFileInOneSave)
{
    const std::string seed = R"({"moltiva.mac":"m"})";
    seedFile(seed);
    const auto states = std::make_shared<FileStates>();
    PreferenceStore store(FileStates::locator(file(), states));
    await(store.open());

    QCoro::Task<bool> first =
        store.setValues({{"firstActivation", std::int64_t{1}}, {"active", true}});
    EXPECT_EQ(store.getInt("firstActivation"), 1);
    EXPECT_EQ(store.getBool("active"), true);
    QCoro::Task<bool> second =
        store.setValues({{"firstActivation", std::int64_t{2}}, {"active", false}});
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_TRUE(await(store.setString("mac", "m")));

    const std::vector<std::optional<std::string>> expected = {
        seed, // the load
        seed, // before the first save
        R"({"moltiva.mac":"m","moltiva.firstActivation":1,"moltiva.active":true})",
        R"({"moltiva.mac":"m","moltiva.firstActivation":2,"moltiva.active":false})",
    };
    EXPECT_EQ(states->seen(), expected);
}

// A file the store cannot use never stops it. Values that are no object open as an empty copy
// and stay until the next save; content that cannot be read is set aside beside the file, both
// named on the console, and the next save writes a new file.
TEST_F(PreferenceStoreTest, UnusableFilesOpenEmptyAndAreNeverLost)
{
    const struct {
        std::string bytes;
        bool setAside;
    } cases[] = {
        {"", false},
        {"[]", false},
        {"5", false},
        {R"({"moltiva.mac":"ab)", true},
        {R"({"moltiva.mac":"ab",)", true},
        {"{\"moltiva.mac\":\"\xff\"}", true},
        {R"({"moltiva.mac":")" + std::string(maxWholeFileBytes, 'a') + R"("})", true},
    };
    for (const auto &c : cases) {
        const std::string name = c.bytes.substr(0, 40);
        std::filesystem::remove_all(file().parent_path());
        seedFile(c.bytes);
        const auto store = newProcess();
        const ConsoleCapture console;
        const auto opened = awaitTask(store->open());
        ASSERT_TRUE(opened.value) << name;
        EXPECT_FALSE(store->contains("mac")) << name;

        std::vector<std::filesystem::path> besideFile;
        for (const auto &entry : std::filesystem::directory_iterator(file().parent_path())) {
            if (entry.path() != file()) {
                besideFile.push_back(entry.path());
            }
        }
        if (!c.setAside) {
            EXPECT_EQ(console.text(), "") << name;
            EXPECT_EQ(readBytes(file()), c.bytes) << name;
            EXPECT_TRUE(besideFile.empty()) << name;
        } else {
            ASSERT_EQ(besideFile.size(), 1U) << name;
            const std::filesystem::path &kept = besideFile.front();
            EXPECT_EQ(kept.filename().string().rfind("preferences.json.unreadable-", 0), 0U);
            EXPECT_FALSE(std::filesystem::exists(file())) << name;
            EXPECT_EQ(readBytes(kept), c.bytes) << name;
            const std::string line = console.text();
            EXPECT_EQ(line.rfind("Exception The preference file " + utf8Path(file()) +
                                     " cannot be read (",
                                 0),
                      0U)
                << line;
            EXPECT_NE(line.find("; it was renamed " + utf8Path(kept) +
                                " and the program goes on with empty preferences\n"),
                      std::string::npos)
                << line;
        }

        EXPECT_TRUE(await(store->setBool("active", true))) << name;
        EXPECT_EQ(readBytes(file()), R"({"moltiva.active":true})") << name;
        if (c.setAside) {
            EXPECT_EQ(readBytes(besideFile.front()), c.bytes) << name;
        }
    }
}

struct LocatorProbe {
    std::atomic<int> calls{0};
    std::atomic<int> failuresLeft{0};
    std::atomic<bool> calledOnUiThread{false};
    // Holds the locator until the test has started every open meant to overlap the load;
    // a load that ended before the second open would make that open load again.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(PreferenceStoreTest, ConcurrentOpensShareOneLoadRunOffTheUiThread)
{
    seedFile(R"({"moltiva.mac":"m"})");
    const auto probe = std::make_shared<LocatorProbe>();
    probe->failuresLeft = 1;
    PreferenceStore store([probe, path = file()]() -> std::optional<std::filesystem::path> {
        ++probe->calls;
        if (probe->released.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            throw std::logic_error("the test never released the locator");
        }
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            probe->calledOnUiThread = true;
        }
        if (probe->failuresLeft.fetch_sub(1) > 0) {
            throw GeneralFailure("no place");
        }
        return path;
    });

    // Two opens during one failing load: both fail with it, and the load ran once.
    QCoro::Task<PreferenceStore *> failingA = store.open();
    QCoro::Task<PreferenceStore *> failingB = store.open();
    probe->release.set_value();
    EXPECT_THROW(await(std::move(failingA)), GeneralFailure);
    EXPECT_THROW(await(std::move(failingB)), GeneralFailure);
    EXPECT_EQ(probe->calls, 1);

    QCoro::Task<PreferenceStore *> openA = store.open();
    QCoro::Task<PreferenceStore *> openB = store.open();
    EXPECT_EQ(await(std::move(openA)), &store);
    EXPECT_EQ(await(std::move(openB)), &store);
    EXPECT_EQ(await(store.open()), &store);
    EXPECT_EQ(probe->calls, 2);
    EXPECT_EQ(store.getString("mac"), "m");

    // Every save determines the place again.
    EXPECT_TRUE(await(store.setBool("active", true)));
    EXPECT_EQ(probe->calls, 3);
    EXPECT_FALSE(probe->calledOnUiThread);
}

TEST_F(PreferenceStoreTest, SaveFailuresGiveFalseAndAConsoleLine)
{
    const std::filesystem::path base = file().parent_path();
    std::filesystem::create_directories(base);
    writeBytes(base / "plain-file", "x");

    const auto throwsAtSave = std::make_shared<std::atomic<bool>>(false);
    const struct {
        const char *name;
        PreferenceLocator locator;
        std::string line;
    } cases[] = {
        {"no location", [] { return std::optional<std::filesystem::path>(); },
         "Unable to determine where to write preferences.\n"},
        {"location lost after open",
         [throwsAtSave, path = file()]() -> std::optional<std::filesystem::path> {
             if (*throwsAtSave) {
                 throw GeneralFailure("Neither XDG_DATA_HOME nor HOME is set");
             }
             return path;
         },
         "Error saving preferences to disk: Neither XDG_DATA_HOME nor HOME is set\n"},
        {"directory blocked by a file", fixedLocator(base / "plain-file" / "preferences.json"),
         "Error saving preferences to disk: Unable to create " + (base / "plain-file").string() +
             ": Not a directory\n"},
    };
    for (const auto &c : cases) {
        PreferenceStore store(c.locator);
        await(store.open());
        *throwsAtSave = true;
        const ConsoleCapture console;
        EXPECT_FALSE(await(store.setInt("firstActivation", 7))) << c.name;
        EXPECT_EQ(console.text(), c.line) << c.name;
        EXPECT_EQ(store.getInt("firstActivation"), 7) << c.name;
        *throwsAtSave = false;
    }
}

// What is at the path stays as it is and the open ends at once, with an empty copy that is
// not saved this run, so nothing replaces it and the exit does not wait: a FIFO would block
// the open for ever, /dev/zero would be read without end.
TEST_F(PreferenceStoreTest, PathsThatAreNoRegularFileOpenPromptlyAndAreNotSaved)
{
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &)> make;
    };
    const std::vector<Case> cases = {
#ifndef _WIN32
        {"FIFO", [](const auto &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"symlink to /dev/zero",
         [](const auto &path) { std::filesystem::create_symlink("/dev/zero", path); }},
#endif
        {"directory", [](const auto &path) { std::filesystem::create_directory(path); }},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(file());
        std::filesystem::create_directories(file().parent_path());
        c.make(file());
        const auto before = statusOf(file());
        const auto start = Clock::now();
        {
            const auto store = newProcess();
            const ConsoleCapture console;
            const auto outcome = awaitTask(store->open(), std::chrono::seconds(5));
            ASSERT_TRUE(outcome.finished) << c.name << ": the open hangs";
            ASSERT_TRUE(outcome.value) << c.name << " failed the open";
            EXPECT_FALSE(await(store->setInt("firstActivation", 7))) << c.name;
            EXPECT_EQ(store->getInt("firstActivation"), 7) << c.name;
            // The reason is the platform's ("not a regular file", or access denied on
            // Windows); the open names it, and each save repeats it.
            const std::string text = console.text();
            const std::string opened = "Exception Unable to read " + utf8Path(file()) + ": ";
            const std::string inMemory =
                "; the preferences are kept in memory and not saved this run\n";
            const std::size_t end = text.find(inMemory);
            ASSERT_EQ(text.rfind(opened, 0), 0U) << text;
            ASSERT_NE(end, std::string::npos) << text;
            const std::string reason = text.substr(10, end - 10);
            EXPECT_EQ(text.substr(end + inMemory.size()),
                      "Error saving preferences to disk: not saved this run: " + reason + "\n")
                << c.name;
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_EQ(statusOf(file()), before) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()),
                                std::filesystem::directory_iterator()),
                  1)
            << c.name;
    }
}

// A save that cannot finish (here the place is never answered, as a stalled network file
// system would do) holds the exit only for the deadline; the file keeps its old content.
TEST_F(PreferenceStoreTest, ExitGivesAStalledSaveABoundedTime)
{
    seedFile(R"({"moltiva.mac":"old"})");
    constexpr auto deadline = std::chrono::milliseconds(300);
    // Without a bounded exit, the store would wait for this fallback release.
    static constexpr auto stalledFor = std::chrono::seconds(10);
    auto stalled = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    auto store = std::make_unique<PreferenceStore>(
        [stalled, entered, released = release->get_future().share(),
         path = file()]() -> std::optional<std::filesystem::path> {
            if (stalled->exchange(false)) {
                entered->set_value();
                released.wait_for(stalledFor);
            }
            return path;
        },
        deadline);
    await(store->open());
    *stalled = true;
    QCoro::Task<bool> saving = store->setString("mac", "new");
    ASSERT_EQ(entered->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    const ConsoleCapture console;
    const auto start = Clock::now();
    store.reset();
    const auto exitTook = Clock::now() - start;
    EXPECT_GE(exitTook, deadline);
    EXPECT_LT(exitTook, deadline + std::chrono::seconds(2));
    EXPECT_EQ(console.text(),
              "Error saving preferences to disk: the save did not finish before exit\n");
    EXPECT_EQ(readBytes(file()), R"({"moltiva.mac":"old"})");

    // Left alone, the save still ends, and whatever waited on it resumes.
    release->set_value();
    EXPECT_TRUE(await(std::move(saving)));
    EXPECT_EQ(readBytes(file()), R"({"moltiva.mac":"new"})");
}

TEST_F(PreferenceStoreTest, ExitWithoutPendingWorkIsQuietAndAtOnce)
{
    const ConsoleCapture console;
    const auto start = Clock::now();
    {
        PreferenceStore store(fixedLocator(file()), std::chrono::seconds(30));
        await(store.open());
        EXPECT_TRUE(await(store.setBool("active", true)));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(console.text(), "");
}

#ifndef _WIN32
// Another local user must not read the identifier: the folder and a new file are the user's
// alone under the usual umask, while a file that exists keeps the mode it has. Windows gives
// the user's profile folders per-user access of their own.
TEST_F(PreferenceStoreTest, NewFolderAndFileAreTheUsersAlone)
{
    using std::filesystem::perms;
    const auto modeOf = [](const std::filesystem::path &path) {
        return std::filesystem::status(path).permissions() & perms::mask;
    };
    const mode_t previous = ::umask(022);
    {
        const auto store = newProcess();
        await(store->open());
        EXPECT_TRUE(await(store->setString("mac", "m")));
        EXPECT_EQ(modeOf(file().parent_path()), perms::owner_all);
        EXPECT_EQ(modeOf(file()), perms::owner_read | perms::owner_write);

        const perms shared =
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
        std::filesystem::permissions(file(), shared);
        EXPECT_TRUE(await(store->setBool("active", true)));
        EXPECT_EQ(modeOf(file()), shared);
    }
    ::umask(previous);
}
#endif

// Saves killed before their rename leave temporary files; an open removes those of the
// file's own naming pattern once they are a minute old, and nothing else.
TEST_F(PreferenceStoreTest, OpenRemovesOldLeftoversOfKilledSaves)
{
    seedFile(R"({"moltiva.mac":"m"})");
    const auto directory = file().parent_path();
    const auto old = directory / "preferences.json.0123456789abcdef.tmp";
    const auto fresh = directory / "preferences.json.fedcba9876543210.tmp";
    const auto foreign = directory / "notes.txt";
    for (const auto &path : {old, fresh, foreign}) {
        writeBytes(path, "{");
    }
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(old, longAgo);
    std::filesystem::last_write_time(foreign, longAgo);

    const auto store = newProcess();
    await(store->open());
    EXPECT_EQ(store->getString("mac"), "m");
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(foreign));
}

} // namespace
} // namespace moltiva
