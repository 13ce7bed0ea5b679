// The program's stored values as the lookup and the identifier read them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moltiva {

class PreferenceStore;

// The value under `key` when it is of the kind the program stores there; no value when there
// is none. A value of another kind came from an edited file, not from the program: it is
// ignored, with an "Exception " line naming it, and the file keeps it until the next save.
// `prefs` must be open.
[[nodiscard]] std::optional<std::string> storedText(const PreferenceStore &prefs,
                                                    const std::string &key);
[[nodiscard]] std::optional<std::int64_t> storedInteger(const PreferenceStore &prefs,
                                                        const std::string &key);
[[nodiscard]] std::optional<bool> storedBoolean(const PreferenceStore &prefs,
                                                const std::string &key);

} // namespace moltiva
