// Saves through the real Windows file API: the replacing rename, a file another program
// holds, a saver killed at random points, and the whole open-save-reload path.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>

#include <gtest/gtest.h>

#include "child_process.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/preference_file.h"
#include "core/preference_folder.h"
#include "preference_crash_check.h"
#include "temporary_directory.h"

namespace moltiva {
namespace {

using testing::ChildProcess;
using testing::entriesOf;
using testing::executableFolder;
using testing::TemporaryDirectory;

// Another program reads the file without letting it be deleted or renamed over, as some
// scanners do: the save fails after its retries, the old content stays and no temporary file
// is left; once the file is let go the next save goes through.
TEST(WindowsSave, FileHeldByAnotherProgram)
{
    const TemporaryDirectory dir;
    const auto file = dir.path() / "preferences.json";
    replaceFileAtomically(file, "old");

    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_THROW(replaceFileAtomically(file, "new"), GeneralFailure);
    CloseHandle(holder);

    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::filesystem::path>{"preferences.json"});
    replaceFileAtomically(file, "new");
    EXPECT_EQ(readWholeFile(file), "new");
}

// A process saving in a row is killed (TerminateProcess) at random moments; each time the
// file holds one complete state, old or new, that the next process loads.
TEST(WindowsSave, KilledSaverLeavesACompleteFile)
{
    constexpr int kills = 15;
    constexpr DWORD deadlineMs = 30000;
    const TemporaryDirectory dir;
    const auto file = dir.path() / "preferences.json";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> savesBeforeKill(1, 4);
    SCOPED_TRACE("seed " + std::to_string(seed));

    std::int64_t lastN = 0;
    for (int done = 0; done < kills; ++done) {
        ChildProcess saver(executableFolder() / "probe-plain.exe", {"save-loop", file},
                           ChildProcess::Output::Pipe);
        ASSERT_TRUE(saver.readLines(savesBeforeKill(random))) << "the saver stopped early";
        saver.terminate();
        ASSERT_TRUE(saver.waitForExit(deadlineMs).has_value());

        ASSERT_TRUE(testing::holdsCompleteCrashState(readWholeFile(file), lastN))
            << "after kill " << done;
    }
    std::cerr << kills << " kills, last n " << lastN << ", " << entriesOf(dir.path()).size() - 1
              << " temporary files left by killed saves\n";
}

// This executable has no version information, so its folder is named after it.
TEST(WindowsSave, OpenMakesTheFolderAndASaveIsReadBack)
{
    const wchar_t *roaming = _wgetenv(L"APPDATA");
    ASSERT_NE(roaming, nullptr);
    const auto expected =
        std::filesystem::path(roaming) / "core_tests_windows" / "preferences.json";
    std::filesystem::remove_all(expected.parent_path());

    const auto file = windowsPreferenceFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(utf8Path(*file), utf8Path(expected));
    EXPECT_TRUE(std::filesystem::is_directory(file->parent_path()));
    EXPECT_EQ(readWholeFile(*file), std::nullopt);

    PreferenceMap saved;
    saved.set("mac", std::string("Identificativo àèéìòù ÄÖß 中文 \"x\" \\"));
    saved.set("firstActivation", std::int64_t{1700000000123});
    saved.set("active", false);
    replaceFileAtomically(*file, encodePreferences(saved));
    const auto bytes = readWholeFile(*file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, "{\"moltiva.mac\":\"Identificativo àèéìòù ÄÖß 中文 \\\"x\\\" \\\\\","
                      "\"moltiva.firstActivation\":1700000000123,\"moltiva.active\":false}");
    EXPECT_EQ(decodePreferences(*bytes), saved);
    std::filesystem::remove_all(expected.parent_path());
}

} // namespace
} // namespace moltiva
