// The preference file loader: any bytes either load or fail with a general failure, and what
// loads is saved and loaded back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/preference_file.h"
#include "fuzz_check.h"

namespace {

using moltiva::fuzzing::check;

// Typed reads answer with a value, no value, or a TypeError; nothing else.
void readEveryKey(const moltiva::PreferenceMap &map)
{
    for (const auto &[name, value] : map.members()) {
        if (!name.starts_with(moltiva::preferenceKeyPrefix)) {
            continue;
        }
        const std::string key = name.substr(moltiva::preferenceKeyPrefix.size());
        check(map.contains(key), "a loaded key is contained");
        int typed = 0;
        try {
            typed += map.getString(key).has_value() ? 1 : 0;
        } catch (const moltiva::TypeError &) {
        }
        try {
            typed += map.getInt(key).has_value() ? 1 : 0;
        } catch (const moltiva::TypeError &) {
        }
        try {
            typed += map.getBool(key).has_value() ? 1 : 0;
        } catch (const moltiva::TypeError &) {
        }
        check(typed <= 1, "a value has at most one kind");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    moltiva::PreferenceMap map;
    try {
        map = moltiva::decodePreferences(moltiva::fuzzing::bytesOf(data, size));
    } catch (const moltiva::GeneralFailure &) {
        return 0;
    }
    readEveryKey(map);

    const std::string saved = moltiva::encodePreferences(map);
    moltiva::PreferenceMap reloaded;
    try {
        reloaded = moltiva::decodePreferences(saved);
    } catch (const moltiva::GeneralFailure &) {
        check(false, "a saved file loads");
    }
    check(reloaded == map, "a saved file loads as the same copy");
    check(moltiva::encodePreferences(reloaded) == saved, "saving a reloaded copy is stable");
    return 0;
}
