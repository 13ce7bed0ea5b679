// Whole-file reads and replacing writes: failures, limits, leftovers and file modes.
#include "core/atomic_file.h"

#include <system_error>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/preference_file.h"
#include "temporary_directory.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace moltiva {
namespace {

using testing::entriesOf;
using testing::TemporaryDirectory;

// Gives each test a directory of its own, so a listing of it shows exactly what that test's calls
// created or left over.
class AtomicFileTest : public ::testing::Test {
protected:
    TemporaryDirectory dir_;
};

TEST_F(AtomicFileTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile)
{
    const auto file = dir_.path() / "preferences.json";
    // The length is given because the constructor taking just a pointer would stop at the NUL
    // after "a". The six bytes also hold a CR LF pair, which text mode could alter, and 0xFF,
    // which is never valid in UTF-8.
    const std::string binary("a\0b\r\n\xFF", 6);
    // The order matters: the 100000-byte content comes first, so each of the next two writes
    // replaces a longer one.
    const std::string cases[] = {std::string(100000, 'x'), "short", "", binary};
    for (const auto &bytes : cases) {
        replaceFileAtomically(file, bytes);
        // A longer old content must not survive past the new end.
        EXPECT_EQ(readWholeFile(file), bytes) << bytes.size();
        EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{"preferences.json"});
    }
}

// Covers a write that cannot begin and one that fails at its last step, then the two outcomes of a
// read that finds no file: nothing for an absent name, an exception for a directory.
TEST_F(AtomicFileTest, FailuresNameTheFileAndLeaveNothingBehind)
{
    const auto missing = dir_.path() / "missing" / "preferences.json";
    try {
        replaceFileAtomically(missing, "{}");
        ADD_FAILURE() << "a save into a missing directory succeeded";
    } catch (const GeneralFailure &e) {
        EXPECT_NE(std::string(e.what()).find(utf8Path(missing)), std::string::npos) << e.what();
    }
    // Neither the missing folder nor a temporary file may have been created by the failed save.
    EXPECT_TRUE(entriesOf(dir_.path()).empty());

    // A directory where the file should be: the rename over it fails.
    const auto occupied = dir_.path() / "occupied";
    std::filesystem::create_directory(occupied);
    EXPECT_THROW(replaceFileAtomically(occupied, "{}"), GeneralFailure);
    // The temporary file written before the failed rename must be gone again, and the directory in
    // its way must remain.
    EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{"occupied"});

    EXPECT_EQ(readWholeFile(dir_.path() / "absent.json"), std::nullopt);
    EXPECT_THROW((void)readWholeFile(occupied), GeneralFailure);
}

// Folder and file names and values with letters beyond ASCII come back unchanged from disk.
TEST_F(AtomicFileTest, NonAsciiFolderAndValuesRoundTrip)
{
    const auto folder = dir_.path() / std::filesystem::path(u8"Città Ñandú 中文 Ελλάδα");
    std::filesystem::create_directories(folder);
    const auto file = folder / std::filesystem::path(u8"préférences.json");

    // The values mix scripts, an emoji, a quote, a backslash and a line end, so the encoder's
    // escaping is tested along with the file's bytes. The map also holds an integer and a boolean,
    // whose types must survive the round trip.
    PreferenceMap saved;
    saved.set("mac", std::string("àèéìòù ÄÖß Привет 中文 😀 \"q\" \\ \n"));
    saved.set("firstActivation", std::int64_t{-1700000000123});
    saved.set("active", true);
    replaceFileAtomically(file, encodePreferences(saved));

    EXPECT_EQ(entriesOf(folder), std::set<std::filesystem::path>{u8"préférences.json"});
    const auto bytes = readWholeFile(file);
    // Stops the test here if the file is absent, as the next line dereferences the optional.
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(decodePreferences(*bytes), saved);
    // On Windows the native separator is a wide character, so it is narrowed before being joined
    // to the UTF-8 text.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(utf8Path(file), utf8Path(dir_.path()) + separator + "Città Ñandú 中文 Ελλάδα" +
                                  separator + "préférences.json");
}

// A FIFO or a device at the path would block the reader or never end; a big file would be
// read whole into memory.
TEST_F(AtomicFileTest, ReadsOnlyARegularFileUpToTheLimit)
{
    // The limit is inclusive: a file of exactly this many bytes is read, and one byte more is
    // refused.
    const auto limit = static_cast<std::size_t>(maxWholeFileBytes);
    const auto atLimit = dir_.path() / "at-limit.json";
    const auto overLimit = dir_.path() / "over-limit.json";
    replaceFileAtomically(atLimit, std::string(limit, 'a'));
    replaceFileAtomically(overLimit, std::string(limit + 1, 'b'));
    EXPECT_EQ(readWholeFile(atLimit), std::string(limit, 'a'));

#ifdef _WIN32
    const std::filesystem::path device = "NUL";
#else
    const std::filesystem::path device = "/dev/null";
#endif
    // Only a file too large is told apart: its content, not its path, is what fails.
    const struct {
        // `tooLarge` says whether the exception must be a FileTooLarge; other refusals must be a
        // GeneralFailure that is not one.
        std::filesystem::path file;
        const char *reason;
        bool tooLarge;
    } refused[] = {
        {overLimit, "larger than 1048576 bytes", true},
        {device, "not a regular file", false},
    };
    for (const auto &c : refused) {
        try {
            (void)readWholeFile(c.file);
            ADD_FAILURE() << utf8Path(c.file) << " was read";
        } catch (const GeneralFailure &e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unable to read " + utf8Path(c.file) + ": " + c.reason);
            // The exception was caught by reference, so its dynamic type is still there for the
            // cast to find.
            EXPECT_EQ(dynamic_cast<const FileTooLarge *>(&e) != nullptr, c.tooLarge) << c.reason;
        }
    }
    // The refused read must leave the oversized file as it was, neither cut nor removed.
    EXPECT_EQ(std::filesystem::file_size(overLimit), limit + 1);
}

// A rename that keeps what it finds: a taken name is refused, never replaced.
TEST_F(AtomicFileTest, RenamesOnlyToAFreeName)
{
    const auto file = dir_.path() / "preferences.json";
    const auto taken = dir_.path() / "taken";
    const auto free = dir_.path() / "free";
    replaceFileAtomically(file, "mine");
    replaceFileAtomically(taken, "earlier");

    // A taken name is an ordinary outcome, reported as false with both files untouched; other
    // failures throw, as the missing source below shows.
    EXPECT_FALSE(renameWithoutReplacing(file, taken));
    EXPECT_EQ(readWholeFile(file), "mine");
    EXPECT_EQ(readWholeFile(taken), "earlier");

    EXPECT_TRUE(renameWithoutReplacing(file, free));
    EXPECT_EQ(readWholeFile(file), std::nullopt);
    EXPECT_EQ(readWholeFile(free), "mine");
    EXPECT_EQ(entriesOf(dir_.path()), (std::set<std::filesystem::path>{"free", "taken"}));

    // `file` was moved away above, so the source no longer exists.
    try {
        (void)renameWithoutReplacing(file, dir_.path() / "other");
        ADD_FAILURE() << "a missing file was renamed";
    } catch (const GeneralFailure &e) {
        // rfind with position 0 tests for a prefix; the rest of the message, the reason, is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to rename " + utf8Path(file) + ": ", 0), 0U)
            << e.what();
    }
}

// A leftover is recognised by name and age together: the file's own name, a dot, 16 lowercase
// hexadecimal digits and ".tmp", last written longer ago than the limit. The table changes one
// condition at a time: a fresh file, uppercase digits, 15 or 17 digits, a "g" among them, a longer
// ending, no digits, or another file's name before them.
TEST_F(AtomicFileTest, RemovesOnlyOldLeftoversOfItsOwnTemporaryFiles)
{
    const auto file = dir_.path() / "preferences.json";
    replaceFileAtomically(file, "{}");
    const struct {
        const char *name;
        bool old;
        bool removed;
    } cases[] = {
        {"preferences.json.0123456789abcdef.tmp", true, true},
        {"preferences.json.fedcba9876543210.tmp", true, true},
        {"preferences.json.00000000000000ff.tmp", false, false}, // a save running elsewhere
        {"preferences.json.ABCDEF0123456789.tmp", true, false},
        {"preferences.json.0123456789abcde.tmp", true, false},
        {"preferences.json.0123456789abcdef0.tmp", true, false},
        {"preferences.json.0123456789abcdeg.tmp", true, false},
        {"preferences.json.0123456789abcdef.tmp.x", true, false},
        {"preferences.json.tmp", true, false},
        {"other.json.0123456789abcdef.tmp", true, false},
        {"xpreferences.json.0123456789abcdef.tmp", true, false},
    };
    // Five seconds beyond the limit, so the old files are clearly past it.
    const auto old = std::filesystem::file_time_type::clock::now() - leftoverTemporaryAge -
                     std::chrono::seconds(5);
    // The files are all created before the clean-up runs, so a single call has to pick the right
    // ones from among the others.
    for (const auto &c : cases) {
        replaceFileAtomically(dir_.path() / c.name, "leftover");
        if (c.old) {
            std::filesystem::last_write_time(dir_.path() / c.name, old);
        }
    }
    // A directory of a matching name is not a leftover of a save.
    const auto directory = dir_.path() / "preferences.json.00000000000000aa.tmp";
    std::filesystem::create_directory(directory);
    // Wine refuses to set a folder's time; the folder must stay either way.
    std::error_code ignored;
    std::filesystem::last_write_time(directory, old, ignored);

    removeLeftoverTemporaries(file);
    for (const auto &c : cases) {
        EXPECT_EQ(std::filesystem::exists(dir_.path() / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_EQ(readWholeFile(file), "{}");
    // A missing directory is nothing to tidy.
    removeLeftoverTemporaries(dir_.path() / "missing" / "preferences.json");
}

#ifndef _WIN32
// Sets the process's umask while it lives.
class ScopedUmask {
public:
    // umask sets the new mask and returns the old one, which is kept for the destructor. The mask
    // belongs to the whole process, so files created elsewhere in it meanwhile are affected too.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t previous_;
};

// Masks off the file type bits of st_mode, leaving the permissions with the setuid, setgid and
// sticky bits, so a regular file with mode 0600 compares equal to 0600.
mode_t modeOf(const std::filesystem::path &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Creating and replacing follow different rules: a new file gets 0600 whatever the umask, and a
// replaced one keeps the mode it had, although its content arrives in a new file.
TEST_F(AtomicFileTest, NewFileIsTheOwnersAloneAndAnExistingFileKeepsItsMode)
{
    // The usual mask, none, and one that takes away the owner's write bit: a file merely created
    // with 0600 under 0277 would end up as 0400, so the mode has to be set explicitly.
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        const ScopedUmask umask(mask);
        const auto file = dir_.path() / "preferences.json";
        // Removes the file left by the previous mask, so that the next save creates a new one
        // instead of keeping an old mode.
        std::filesystem::remove(file);
        replaceFileAtomically(file, "new");
        EXPECT_EQ(modeOf(file), 0600U) << "umask " << std::oct << mask;
        for (const mode_t kept : {mode_t{0644}, mode_t{0600}, mode_t{0640}}) {
            ASSERT_EQ(::chmod(file.c_str(), kept), 0);
            replaceFileAtomically(file, "again");
            EXPECT_EQ(modeOf(file), kept) << "umask " << std::oct << mask;
        }
        EXPECT_EQ(readWholeFile(file), "again");
    }
}
#endif

} // namespace
} // namespace moltiva
