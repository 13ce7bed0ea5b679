// Creating private directories: every missing level, their mode and what is in the way.
#include "core/private_directory.h"

#include <string>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "temporary_directory.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace moltiva {
namespace {

using testing::TemporaryDirectory;

#ifndef _WIN32
// The mask drops the file type bits that stat puts in the same field and keeps the permissions
// with the setuid, setgid and sticky bits.
mode_t modeOf(const std::filesystem::path &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}
#endif

TEST(PrivateDirectories, CreatesEveryMissingLevelAndNamesWhatIsInTheWay)
{
    const TemporaryDirectory dir;
    const auto existing = dir.path() / "existing";
    std::filesystem::create_directory(existing);
    // Set explicitly, because the mode from create_directory depends on the umask of the run.
    std::filesystem::permissions(existing, std::filesystem::perms(0755));
    const auto deepest = existing / "data" / "app";
    createPrivateDirectories(deepest);
    EXPECT_TRUE(std::filesystem::is_directory(deepest));
    createPrivateDirectories(deepest); // already there: nothing to do

    replaceFileAtomically(dir.path() / "file", "x");
    // The exception is caught by hand to check its text: it must name "file", the level that
    // blocks, and not the deeper "app".
    try {
        createPrivateDirectories(dir.path() / "file" / "app");
        ADD_FAILURE() << "a directory was made under a file";
    } catch (const GeneralFailure &e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Unable to create " + utf8Path(dir.path() / "file") + ": ", 0),
                  0U)
            << e.what();
    }

#ifndef _WIN32
    // Only what was created is made private.
    EXPECT_EQ(modeOf(existing), 0755U);
    // A mask of 0277 would turn a requested 0700 into 0500, and an ordinary user could then not
    // create the next level inside. The mode must therefore be right on each level before going
    // deeper.
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        // The umask belongs to the whole process, so the old one is put back before the checks.
        const mode_t previous = ::umask(mask);
        const auto top = dir.path() / ("umask" + std::to_string(mask));
        createPrivateDirectories(top / "data" / "app");
        ::umask(previous);
        for (const auto &level : {top, top / "data", top / "data" / "app"}) {
            EXPECT_EQ(modeOf(level), 0700U) << level << " under umask " << std::oct << mask;
        }
    }
#endif
}

} // namespace
} // namespace moltiva
