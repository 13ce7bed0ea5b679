// The preference file's format: the in-memory copy of the preferences and its bytes on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace moltiva {

// Every member name in the preference file is this prefix followed by the key.
inline constexpr std::string_view preferenceKeyPrefix = "moltiva.";
inline constexpr std::string_view preferenceFileName = "preferences.json";

// The most levels of arrays and objects a loaded file's object may nest, itself included.
// The program writes one level; the bound keeps foreign values shallow enough to copy,
// compare and write back, which recurses once per level.
inline constexpr std::size_t maxPreferenceNesting = 64;

// A value in a loaded file that the program never writes itself (null, a fraction, an array,
// an object, an integer beyond 64 bits). It is kept so that a save writes it back (a number
// by its value, so 1.50 comes back as 1.5); its key counts for contains(), and asking for it
// as text, integer or boolean is a TypeError.
struct RawPreferenceValue {
    nlohmann::ordered_json json;
    friend bool operator==(const RawPreferenceValue &, const RawPreferenceValue &) = default;
};

using PreferenceValue = std::variant<std::string, std::int64_t, bool, RawPreferenceValue>;

// The in-memory copy of the preferences: entries in the order their keys first entered it,
// replacing a value keeps its place.
//
// Entries are held under their full member names. A member whose name does not start with
// the key prefix (a name shorter than the prefix included) is kept under its raw name: no key
// reaches it, and it is written back unchanged, in its place, until a clear removes it.
class PreferenceMap {
public:
    using Member = std::pair<std::string, PreferenceValue>;

    [[nodiscard]] bool contains(std::string_view key) const;
    [[nodiscard]] const PreferenceValue *find(std::string_view key) const;

    // Absent key: no value. A value of another kind: TypeError.
    [[nodiscard]] std::optional<std::string> getString(std::string_view key) const;
    [[nodiscard]] std::optional<std::int64_t> getInt(std::string_view key) const;
    [[nodiscard]] std::optional<bool> getBool(std::string_view key) const;

    void set(std::string_view key, PreferenceValue value);
    void clear() { members_.clear(); }

    // Adds or replaces a member under its raw name, as a loaded file holds it.
    void setMember(std::string name, PreferenceValue value);
    [[nodiscard]] const std::vector<Member> &members() const { return members_; }

    friend bool operator==(const PreferenceMap &, const PreferenceMap &) = default;

private:
    std::vector<Member> members_;
};

// The file form: UTF-8 without byte-order mark, one compact JSON object, members in the
// map's order; strings use the short escapes where they exist, otherwise \u00xx (lower-case
// hex) for control characters, and every other character as itself. A string that is not
// UTF-8 has its bad bytes replaced by U+FFFD rather than failing the save.
[[nodiscard]] std::string encodePreferences(const PreferenceMap &map);

// Reads the file's bytes. Zero bytes, or a JSON value that is not an object: an empty map.
// Bytes that are not UTF-8, a JSON syntax error, a number beyond a double's range, or an
// object nesting deeper than maxPreferenceNesting: GeneralFailure. A leading byte-order
// mark is accepted and dropped (the next save writes the file without it).
[[nodiscard]] PreferenceMap decodePreferences(std::string_view bytes);

} // namespace moltiva
