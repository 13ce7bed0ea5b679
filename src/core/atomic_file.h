#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moltiva {

// Whole-file reads and writes for small files that must never be seen half written.

// Replaces the file's whole content: the bytes go to a new temporary file in the same
// directory, which is flushed to disk and then renamed over the file, so a crash leaves the
// old content or the new, never a mix. The directory must exist. An existing file's
// permissions are kept (POSIX). On Windows a rename refused because another program briefly
// holds the old file (a virus scanner, an indexer) is tried again a few times. Failure:
// GeneralFailure naming the file and the system's reason; no temporary file is left behind.
void replaceFileAtomically(const std::filesystem::path &file, std::string_view bytes);

// The file's whole content; no value when there is no such file. Failure to read:
// GeneralFailure naming the file and the system's reason.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path &file);

// The path as UTF-8 text, for messages (a narrow path string on Windows would depend on the
// ANSI code page and fail on letters outside it).
[[nodiscard]] std::string utf8Path(const std::filesystem::path &path);

} // namespace moltiva
