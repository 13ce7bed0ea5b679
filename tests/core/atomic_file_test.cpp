#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/preference_file.h"
#include "temporary_directory.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace moltiva {
namespace {

using testing::entriesOf;
using testing::TemporaryDirectory;

class AtomicFileTest : public ::testing::Test {
protected:
    TemporaryDirectory dir_;
};

TEST_F(AtomicFileTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile)
{
    const auto file = dir_.path() / "preferences.json";
    const std::string binary("a\0b\r\n\xFF", 6);
    const std::string cases[] = {std::string(100000, 'x'), "short", "", binary};
    for (const auto &bytes : cases) {
        replaceFileAtomically(file, bytes);
        // A longer old content must not survive past the new end.
        EXPECT_EQ(readWholeFile(file), bytes) << bytes.size();
        EXPECT_EQ(entriesOf(dir_.path()), std::set<std::filesystem::path>{"preferences.json"});
    }
}

TEST_F(AtomicFileTest, FailuresNameTheFileAndLeaveNothingBehind)
{
    const auto missing = dir_.path() / "missing" / "preferences.json";
    try {
        replaceFileAtomically(missing, "{}");
        ADD_FAILURE() << "a save into a missing directory succeeded";
    } catch (const GeneralFailure &e) {
        EXPECT_NE(std::string(e.what()).find(utf8Path(missing)), std::string::npos) << e.what();
    }
    EXPECT_TRUE(entriesOf(dir_.path()).empty());

    // A directory where the file should be: the rename over it fails.
    const auto occupied = dir_.path() / "occupied";
    std::filesystem::create_directory(occupied);
    EXPECT_THROW(replaceFileAtomically(occupied, "{}"), GeneralFailure);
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

    PreferenceMap saved;
    saved.set("mac", std::string("àèéìòù ÄÖß Привет 中文 😀 \"q\" \\ \n"));
    saved.set("firstActivation", std::int64_t{-1700000000123});
    saved.set("active", true);
    replaceFileAtomically(file, encodePreferences(saved));

    EXPECT_EQ(entriesOf(folder), std::set<std::filesystem::path>{u8"préférences.json"});
    const auto bytes = readWholeFile(file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(decodePreferences(*bytes), saved);
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(utf8Path(file), utf8Path(dir_.path()) + separator + "Città Ñandú 中文 Ελλάδα" +
                                  separator + "préférences.json");
}

#ifndef _WIN32
TEST_F(AtomicFileTest, KeepsTheOldFilePermissions)
{
    const auto file = dir_.path() / "preferences.json";
    replaceFileAtomically(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    replaceFileAtomically(file, "new");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(readWholeFile(file), "new");
}
#endif

} // namespace
} // namespace moltiva
