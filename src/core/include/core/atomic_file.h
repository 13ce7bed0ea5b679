// Reading and replacing small files whole, and removing what killed saves left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace moltiva {

// Whole-file reads and writes for small files that must never be seen half written.

// Replaces the file's whole content: the bytes go to a new temporary file in the same
// directory, which is flushed to disk and then renamed over the file, so a crash leaves the
// old content or the new, never a mix. The directory must exist. An existing file's
// permissions are kept; a new file is readable and writable by its owner alone, whatever the
// umask (POSIX). On Windows a rename refused because another program briefly
// holds the old file (a virus scanner, an indexer) is tried again a few times. Failure:
// GeneralFailure naming the file and the system's reason; no temporary file is left behind.
void replaceFileAtomically(const std::filesystem::path &file, std::string_view bytes);

// The most bytes readWholeFile accepts.
inline constexpr std::uintmax_t maxWholeFileBytes = 1024 * 1024;

// A regular file that could be opened but holds more than maxWholeFileBytes: its content, not
// its path, is what cannot be used.
class FileTooLarge : public GeneralFailure {
public:
    using GeneralFailure::GeneralFailure;
};

// The file's whole content; no value when there is no such file. The file is opened without
// waiting (a FIFO or a device at the path never blocks the caller) and must be a regular
// file of at most maxWholeFileBytes (FileTooLarge otherwise). Anything else, or a failure to
// read: GeneralFailure naming the file and the reason; the file is not changed.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path &file);

// Gives `file` the name `target` in the same directory, never over anything already there:
// false when `target` is taken, both left as they were. Any other failure: GeneralFailure
// naming the file and the reason, `file` still in its place.
[[nodiscard]] bool renameWithoutReplacing(const std::filesystem::path &file,
                                          const std::filesystem::path &target);

// A temporary file of a save younger than this may belong to a save still running in another
// process.
inline constexpr std::chrono::minutes leftoverTemporaryAge{1};

// Removes what killed saves of `file` left in its directory: regular files named as
// replaceFileAtomically names its temporary files for `file`, last written at least
// leftoverTemporaryAge ago. Nothing else is touched, and a failure only leaves a file in place.
void removeLeftoverTemporaries(const std::filesystem::path &file);

// The path as UTF-8 text, for messages (a narrow path string on Windows would depend on the
// ANSI code page and fail on letters outside it).
[[nodiscard]] std::string utf8Path(const std::filesystem::path &path);

} // namespace moltiva
