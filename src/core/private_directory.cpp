#include "core/private_directory.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace moltiva {
namespace {

[[noreturn]] void failToCreate(const std::filesystem::path &directory, const std::string &reason)
{
    throw GeneralFailure("Unable to create " + utf8Path(directory) + ": " + reason);
}

} // namespace

#ifdef _WIN32

void createPrivateDirectories(const std::filesystem::path &directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        failToCreate(directory, error.message());
    }
}

#else

void createPrivateDirectories(const std::filesystem::path &directory)
{
    const auto reason = [](int code) { return std::generic_category().message(code); };
    // The missing directories, deepest first, up to the first one that exists.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path current = directory; !current.empty();) {
        struct stat status {};
        if (::stat(current.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                failToCreate(current, reason(ENOTDIR));
            }
            break;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            failToCreate(current, reason(errno));
        }
        missing.push_back(current);
        std::filesystem::path parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = std::move(parent);
    }
    for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
        if (::mkdir(next->c_str(), 0700) == 0) {
            // The umask may have taken the owner's bits too.
            if (::chmod(next->c_str(), 0700) != 0) {
                failToCreate(*next, reason(errno));
            }
        } else if (errno != EEXIST) {
            failToCreate(*next, reason(errno));
        }
    }
}

#endif

} // namespace moltiva
