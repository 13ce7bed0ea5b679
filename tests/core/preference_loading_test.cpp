// Loading the preference file: an unreadable file set aside, never replaced or removed; a
// path that cannot be read kept as it is, with saves off.
#include "core/preference_loading.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "nested_json.h"
#include "temporary_directory.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace moltiva {
namespace {

using testing::entriesOf;
using testing::TemporaryDirectory;

// 2026-01-01T00:00:00.5Z: the fraction is dropped from the name.
const auto now =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1'767'225'600'500));
// The time is UTC and written without colons, which Windows does not allow in file names. It has a
// resolution of one second, so later files from the same second need a number after it.
const std::string setAsideName = "preferences.json.unreadable-20260101T000000Z";

// GoogleTest builds a new fixture for each test, so each one starts in its own empty directory,
// which is removed when the fixture goes.
class PreferenceLoadingTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "preferences.json"; }
    std::filesystem::path beside(const std::string &name) const { return dir_.path() / name; }

    TemporaryDirectory dir_;
};

// The bytes at a path, whatever their size.
std::string bytesOf(const std::filesystem::path &file)
{
    // Binary mode keeps line ends untouched. The row over 1 MiB is compared through this function
    // because its file is beyond the size limit that loading applies.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Loading strips the "moltiva." prefix: the file's "moltiva.mac" is held as "mac". A missing file,
// an empty one and JSON that is not an object all give an empty map without a notice.
TEST_F(PreferenceLoadingTest, ReadableFilesAreLoadedInPlace)
{
    PreferenceMap held;
    held.set("mac", std::string("m"));
    const struct {
        const char *name;
        // An empty string is a different case from no value: it makes a file of zero bytes.
        std::optional<std::string> bytes; // no value: no file
        PreferenceMap map;
    } cases[] = {
        {"no file", std::nullopt, {}},
        {"zero bytes", "", {}},
        {"an array", "[]", {}},
        {"an object", R"({"moltiva.mac":"m"})", held},
    };
    for (const auto &c : cases) {
        // The file of the previous row has to go, or a row without bytes would load that one.
        std::filesystem::remove(file());
        if (c.bytes) {
            replaceFileAtomically(file(), *c.bytes);
        }
        const PreferenceLoad load = loadPreferenceFile(file(), now);
        EXPECT_EQ(load.map, c.map) << c.name;
        EXPECT_EQ(load.notice, std::nullopt) << c.name;
        EXPECT_EQ(load.unsaved, std::nullopt) << c.name;
        // For the row without a file this expects no value, so it also shows that loading did not
        // create one.
        EXPECT_EQ(readWholeFile(file()), c.bytes) << c.name;
    }
}

// Each kind of unreadable content must end the same way: an empty map, a notice with the path, the
// reason and the new name, and the original bytes under that name. Since the rename worked,
// unsaved stays empty and later saves may write a new file.
TEST_F(PreferenceLoadingTest, ContentThatCannotBeReadIsSetAsideWhole)
{
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"not UTF-8", "{\"moltiva.mac\":\"\xff\"}", "The preference file is not valid UTF-8"},
        {"not JSON", R"({"moltiva.mac":"ab)", "The preference file is not valid JSON: "},
        {"a number beyond a double", R"({"moltiva.n":1e400})",
         "The preference file is not valid JSON: "},
        {"nested too deep", R"({"moltiva.a":)" + nestedArrays(maxPreferenceNesting) + "}",
         "The preference file nests deeper than 64 levels"},
        {"over 1 MiB", R"({"moltiva.mac":")" + std::string(maxWholeFileBytes, 'a') + R"("})",
         "larger than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        // All rows share the same time, so a file left from the previous row would push this one
        // to the name ending in "-2".
        std::filesystem::remove_all(beside(setAsideName));
        replaceFileAtomically(file(), c.bytes);
        const PreferenceLoad load = loadPreferenceFile(file(), now);
        EXPECT_TRUE(load.map.members().empty()) << c.name;
        EXPECT_EQ(load.unsaved, std::nullopt) << c.name;
        ASSERT_TRUE(load.notice) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(
            load.notice->rfind("The preference file " + utf8Path(file()) + " cannot be read (", 0),
            0U)
            << *load.notice;
        EXPECT_TRUE(contains(*load.notice, c.reason)) << *load.notice;
        EXPECT_TRUE(contains(*load.notice, "; it was renamed " + utf8Path(beside(setAsideName)) +
                                               " and the program goes on with empty preferences"))
            << *load.notice;
        // The single entry shows that the original name is free again and that no copy or
        // temporary file stays behind.
        EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{setAsideName}) << c.name;
        EXPECT_EQ(bytesOf(beside(setAsideName)), c.bytes) << c.name;
    }
}

// Each file set aside keeps its bytes: a later one, even within the same second, takes the
// next free name.
TEST_F(PreferenceLoadingTest, AFileSetAsideNeverReplacesAnEarlierOne)
{
    // Number 2 is taken beforehand, so the search for a free name has to step over it: the three
    // loads get the bare name, then "-3", then "-4".
    replaceFileAtomically(beside(setAsideName + "-2"), "kept by hand");
    const std::string expectedNames[] = {setAsideName, setAsideName + "-3", setAsideName + "-4"};
    std::set<std::filesystem::path> names{setAsideName + "-2"};
    for (const auto &expected : expectedNames) {
        // The lone brace makes the content invalid JSON, and the name after it makes each file's
        // bytes different, so an overwritten file would be noticed.
        const std::string bytes = "{" + expected;
        replaceFileAtomically(file(), bytes);
        const PreferenceLoad load = loadPreferenceFile(file(), now);
        ASSERT_TRUE(load.notice);
        EXPECT_TRUE(contains(*load.notice, "renamed " + utf8Path(beside(expected)) + " "))
            << *load.notice;
        names.insert(expected);
        EXPECT_EQ(entriesOf(dir_.path()), names);
        EXPECT_EQ(readWholeFile(beside(expected)), bytes);
    }
    EXPECT_EQ(readWholeFile(beside(setAsideName + "-2")), "kept by hand");
}

// Nothing at the path is moved or replaced: the copy starts empty and is not saved this run.
TEST_F(PreferenceLoadingTest, APathThatCannotBeReadIsLeftAndNotSaved)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. They return
        // void, which ASSERT_EQ requires.
        void (*make)(const std::filesystem::path &);
    };
    const Case cases[] = {
        {"a folder",
         [](const std::filesystem::path &path) { std::filesystem::create_directory(path); }},
#ifndef _WIN32
        {"a FIFO",
         [](const std::filesystem::path &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
#endif
    };
    for (const auto &c : cases) {
        // The previous row may have left a folder here, so the removal must handle more than a
        // file.
        std::filesystem::remove_all(file());
        c.make(file());
        // The type is taken before loading, without following links, and compared afterwards to
        // show that the same kind of thing is still in place. A FIFO also tests that loading does
        // not wait: a plain blocking open for reading would hang until a writer came.
        const auto type = std::filesystem::symlink_status(file()).type();
        const PreferenceLoad load = loadPreferenceFile(file(), now);
        EXPECT_TRUE(load.map.members().empty()) << c.name;
        // The reason is the platform's: "not a regular file" here, access denied on Windows.
        ASSERT_TRUE(load.unsaved) << c.name;
        EXPECT_EQ(load.unsaved->rfind("Unable to read " + utf8Path(file()) + ": ", 0), 0U)
            << *load.unsaved;
        // The notice is the unsaved reason with the consequence added, so the user sees the same
        // cause that turns saving off.
        EXPECT_EQ(load.notice,
                  *load.unsaved + "; the preferences are kept in memory and not saved this run")
            << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(file()).type(), type) << c.name;
        EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{"preferences.json"});
    }
}

#ifdef __linux__
// A directory in which no name can be added or removed: by its mode for an ordinary user, by
// the immutable flag for root, whom modes do not stop. Undone when it goes.
class UnchangeableDirectory {
public:
    explicit UnchangeableDirectory(const std::filesystem::path &path) : path_(path)
    {
        // Renaming needs write permission on the directory, not on the file, so mode 0555 is
        // enough for an ordinary user while the file inside stays readable.
        if (::geteuid() != 0) {
            changed_ = ::chmod(path.c_str(), 0555) == 0;
            return;
        }
        // The descriptor stays open for the object's whole life, because the destructor needs it
        // to clear the flag again.
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Not every file system or container lets the flag be set; changed() then reports false
        // and the test is skipped.
        changed_ = descriptor_ >= 0 && setImmutable(true);
    }
    // This must run before the directory is removed. The test holds the object as a local, which
    // is destroyed before the fixture's dir_, so the removal finds the directory writable again.
    ~UnchangeableDirectory()
    {
        if (::geteuid() != 0) {
            ::chmod(path_.c_str(), 0700);
        } else if (descriptor_ >= 0) {
            setImmutable(false);
            ::close(descriptor_);
        }
    }
    // A copy would restore the directory and close the same descriptor a second time.
    UnchangeableDirectory(const UnchangeableDirectory &) = delete;
    UnchangeableDirectory &operator=(const UnchangeableDirectory &) = delete;

    [[nodiscard]] bool changed() const { return changed_; }

private:
    bool setImmutable(bool on) const
    {
        // The current flags are read first and only the immutable bit is changed, because the set
        // call writes the whole flag word and would otherwise clear the others.
        int flags = 0;
        if (::ioctl(descriptor_, FS_IOC_GETFLAGS, &flags) != 0) {
            return false;
        }
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(descriptor_, FS_IOC_SETFLAGS, &flags) == 0;
    }

    std::filesystem::path path_;
    int descriptor_ = -1;
    bool changed_ = false;
};

TEST_F(PreferenceLoadingTest, AnUnreadableFileThatCannotBeRenamedIsLeftAndNotSaved)
{
    // The file has to be written before the directory is locked, since creating it adds a name.
    replaceFileAtomically(file(), "{");
    const UnchangeableDirectory unchangeable(dir_.path());
    if (!unchangeable.changed()) {
        GTEST_SKIP() << "the directory cannot be made unchangeable here";
    }
    const PreferenceLoad load = loadPreferenceFile(file(), now);
    EXPECT_TRUE(load.map.members().empty());
    ASSERT_TRUE(load.unsaved);
    EXPECT_EQ(load.unsaved->rfind("Unable to rename " + utf8Path(file()) + ": ", 0), 0U)
        << *load.unsaved;
    ASSERT_TRUE(load.notice);
    EXPECT_TRUE(contains(*load.notice, " cannot be read (The preference file is not valid JSON: "))
        << *load.notice;
    // Both causes must appear: why the content was refused and why the rename failed. The second
    // is the full text of unsaved, so the two fields cannot disagree.
    EXPECT_TRUE(contains(*load.notice, ") nor renamed (" + *load.unsaved +
                                           "); the preferences are kept in memory and not saved "
                                           "this run"))
        << *load.notice;
    // The bad content is still under its own name, which is why saving must stay off: a save would
    // replace it.
    EXPECT_EQ(readWholeFile(file()), "{");
    EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{"preferences.json"});
}
#endif

} // namespace
} // namespace moltiva
