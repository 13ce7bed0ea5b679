// The program's stored values read back, a value of another kind ignored.
#include "stored_value.h"

#include <variant>

#include "console_log.h"
#include "service/preference_store.h"

namespace moltiva {
namespace {

// Reads a value from the open store and returns it only if it holds exactly the requested type.
// Nothing is converted: the text "5" asked for as an integer gives a console line and no value,
// while a missing key gives no value silently. The three public functions only choose the type and
// the word for the message.
template <typename T>
std::optional<T> storedOfKind(const PreferenceStore &prefs, const std::string &key,
                              const char *kind)
{
    const PreferenceValue *value = prefs.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const T *typed = std::get_if<T>(value)) {
        return *typed;
    }
    consoleLine("Exception The preference \"" + key + "\" is not " + kind + "; it is ignored");
    return std::nullopt;
}

} // namespace

std::optional<std::string> storedText(const PreferenceStore &prefs, const std::string &key)
{
    return storedOfKind<std::string>(prefs, key, "a text");
}

std::optional<std::int64_t> storedInteger(const PreferenceStore &prefs, const std::string &key)
{
    return storedOfKind<std::int64_t>(prefs, key, "an integer");
}

std::optional<bool> storedBoolean(const PreferenceStore &prefs, const std::string &key)
{
    return storedOfKind<bool>(prefs, key, "a boolean");
}

} // namespace moltiva
