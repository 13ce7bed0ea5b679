// Loading the preference file: its content, or what is done when it cannot be used.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/preference_file.h"

namespace moltiva {

// What loading the preference file came to.
struct PreferenceLoad {
    PreferenceMap map;
    // What the console says about the file (after "Exception "); no value when it was read.
    std::optional<std::string> notice;
    // Why the copy is kept in memory and not saved this run; no value: saves go on.
    std::optional<std::string> unsaved;
};

// How the name of a file set aside begins, after the file's own name.
inline constexpr std::string_view unreadableSuffix = ".unreadable-";

// Loads the preference file. No file: an empty map. Content that cannot be read as the
// preferences (decodePreferences fails, or more than maxWholeFileBytes) is kept: the file is
// renamed beside itself to "<name>.unreadable-<UTC time of `now`>", with "-2", "-3", ... after
// it when that name is taken (never over an existing file), and the map is empty; the notice
// names both files. A path that cannot be read (no permission, a folder, a FIFO or a device in
// its place), or an unreadable file that cannot be renamed: an empty map that is not saved
// this run, so nothing at the path is replaced; the notice says why. Nothing is ever deleted.
[[nodiscard]] PreferenceLoad loadPreferenceFile(const std::filesystem::path &file,
                                                std::chrono::system_clock::time_point now);

} // namespace moltiva
