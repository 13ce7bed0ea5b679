// The preference file's bytes: the in-memory copy encoded to them and decoded from them.
#include "core/preference_file.h"

#include <algorithm>
#include <limits>

#include "core/bounded_json.h"
#include "core/errors.h"
#include "core/utf8.h"

namespace moltiva {
namespace {

std::string memberName(std::string_view key)
{
    std::string name(preferenceKeyPrefix);
    name += key;
    return name;
}

template <typename T>
std::optional<T> typedValue(const PreferenceMap &map, std::string_view key, const char *kind)
{
    const PreferenceValue *value = map.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const T *typed = std::get_if<T>(value)) {
        return *typed;
    }
    throw TypeError("The preference \"" + std::string(key) + "\" is not " + kind);
}

PreferenceValue fromJson(const nlohmann::ordered_json &json)
{
    if (json.is_string()) {
        return json.get<std::string>();
    }
    if (json.is_boolean()) {
        return json.get<bool>();
    }
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        return json.get<std::int64_t>();
    }
    if (json.is_number_unsigned() &&
        json.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(json.get<std::uint64_t>());
    }
    return RawPreferenceValue{json};
}

nlohmann::ordered_json toJson(const PreferenceValue &value)
{
    return std::visit(
        [](const auto &v) -> nlohmann::ordered_json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, RawPreferenceValue>) {
                return v.json;
            } else {
                return v;
            }
        },
        value);
}

} // namespace

bool PreferenceMap::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

const PreferenceValue *PreferenceMap::find(std::string_view key) const
{
    const std::string name = memberName(key);
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [&name](const Member &m) { return m.first == name; });
    return it == members_.end() ? nullptr : &it->second;
}

std::optional<std::string> PreferenceMap::getString(std::string_view key) const
{
    return typedValue<std::string>(*this, key, "a text");
}

std::optional<std::int64_t> PreferenceMap::getInt(std::string_view key) const
{
    return typedValue<std::int64_t>(*this, key, "an integer");
}

std::optional<bool> PreferenceMap::getBool(std::string_view key) const
{
    return typedValue<bool>(*this, key, "a boolean");
}

void PreferenceMap::set(std::string_view key, PreferenceValue value)
{
    setMember(memberName(key), std::move(value));
}

void PreferenceMap::setMember(std::string name, PreferenceValue value)
{
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [&name](const Member &m) { return m.first == name; });
    if (it != members_.end()) {
        it->second = std::move(value);
    } else {
        members_.emplace_back(std::move(name), std::move(value));
    }
}

std::string encodePreferences(const PreferenceMap &map)
{
    auto object = nlohmann::ordered_json::object();
    for (const auto &[name, value] : map.members()) {
        object[name] = toJson(value);
    }
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PreferenceMap decodePreferences(std::string_view bytes)
{
    if (firstInvalidUtf8(bytes)) {
        throw GeneralFailure("The preference file is not valid UTF-8");
    }
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byteOrderMark)) {
        bytes.remove_prefix(byteOrderMark.size());
    }
    PreferenceMap map;
    if (bytes.empty()) {
        return map;
    }
    // Values that are not in an object are dropped at once, so only an object is bounded.
    const auto json = parseBoundedJson<nlohmann::ordered_json>(
        bytes, maxPreferenceNesting, NestingBound::InsideRootObject,
        {"The preference file is not valid JSON: ", "The preference file nests deeper than " +
                                                        std::to_string(maxPreferenceNesting) +
                                                        " levels"});
    if (!json.is_object()) {
        return map;
    }
    for (const auto &[name, value] : json.items()) {
        map.setMember(name, fromJson(value));
    }
    return map;
}

} // namespace moltiva
