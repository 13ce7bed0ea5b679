// Creating directories level by level, mode 0700 on Linux and macOS.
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

void createOneDirectory(const std::filesystem::path &directory)
{
#ifdef _WIN32
    std::error_code error;
    std::filesystem::create_directory(directory, error);
    if (error) {
        failToCreate(directory, error.message());
    }
#else
    if (::mkdir(directory.c_str(), 0700) == 0) {
        // The umask may have taken the owner's bits too.
        if (::chmod(directory.c_str(), 0700) != 0) {
            failToCreate(directory, std::generic_category().message(errno));
        }
    } else if (errno != EEXIST) {
        failToCreate(directory, std::generic_category().message(errno));
    }
#endif
}

} // namespace

void createPrivateDirectories(const std::filesystem::path &directory)
{
    // The missing directories, deepest first, up to the first one that exists.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path current = directory; !current.empty();) {
        std::error_code error;
        const auto type = std::filesystem::status(current, error).type();
        if (type == std::filesystem::file_type::directory) {
            break;
        }
        if (type != std::filesystem::file_type::not_found) {
            failToCreate(current,
                         error ? error.message() : std::generic_category().message(ENOTDIR));
        }
        missing.push_back(current);
        std::filesystem::path parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = std::move(parent);
    }
    for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
        createOneDirectory(*next);
    }
}

} // namespace moltiva
