// Creating a directory and the ones above it, open to their owner alone.
#pragma once

#include <filesystem>

namespace moltiva {

// Creates the directory and every missing directory above it. On Linux and macOS each
// directory created here is open to its owner alone (0700), whatever the umask, the way the
// XDG base directory rules ask; directories that exist keep their mode. Windows: the new
// directories get the default access rules. Failure: GeneralFailure "Unable to create <path>:
// <reason>", naming what is in the way or the directory that could not be made.
void createPrivateDirectories(const std::filesystem::path &directory);

} // namespace moltiva
