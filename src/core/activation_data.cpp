// The warranty record: reading it from JSON, its JSON form and its text.
#include "core/activation_data.h"

#include <limits>
#include <utility>

#include "core/errors.h"

namespace moltiva {
namespace {

// Null when the member is absent; a JSON null gives a pointer to a null value instead. The pointer
// leads into `object` and is good only while that lives unchanged.
const nlohmann::json *member(const nlohmann::json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer: written without fraction or exponent (the parser keeps those as floats)
// and within signed 64 bits.
std::optional<std::int64_t> asInteger(const nlohmann::json &value)
{
    // Tested first because is_number_integer() is also true for unsigned values, and reading those
    // as signed could wrap. 9223372036854775807 passes; 9223372036854775808 gives nullopt.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// For "expired" holding text the message ends: "expired" must be a boolean or null, got string. An
// integer beyond 64 signed bits is reported as "got number".
[[noreturn]] void wrongType(const char *name, const nlohmann::json &value, const char *expected)
{
    throw TypeError(std::string("ActivationData: \"") + name + "\" must be " + expected + ", got " +
                    value.type_name());
}

// Absent and null both give nullopt, while empty text is kept as a value.
std::optional<std::string> optionalText(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(name, *value, "text or null");
    }
    return value->get<std::string>();
}

} // namespace

ActivationData::ActivationData(std::int64_t firstActivation, bool active, bool expired,
                               std::optional<std::string> brand, std::optional<std::string> serial,
                               std::optional<std::int64_t> expiration)
    : firstActivation_(firstActivation), active_(active), expired_(expired),
      brand_(std::move(brand)), serial_(std::move(serial)), expiration_(expiration)
{
}

// Only "firstActivation" is required. Members are checked in the order below and the first bad one
// throws TypeError, so no half-read record is returned. Unknown members are ignored.
ActivationData ActivationData::fromJson(const nlohmann::json &object)
{
    if (!object.is_object()) {
        throw TypeError(std::string("ActivationData: expected a JSON object, got ") +
                        object.type_name());
    }

    const auto *first = member(object, "firstActivation");
    // A missing member and an unusable one both end up as nullopt; `first` tells them apart for
    // the message. A null or 1.5 is present, so it is reported as a wrong type.
    const auto firstActivation = first ? asInteger(*first) : std::nullopt;
    if (!firstActivation) {
        if (first == nullptr) {
            throw TypeError("ActivationData: \"firstActivation\" is missing");
        }
        wrongType("firstActivation", *first, "an integer");
    }

    // Only a number equal to 1 (1 or 1.0) means active; true, "1" and anything else do not.
    const auto *activeValue = member(object, "active");
    const bool active = activeValue != nullptr && activeValue->is_number() && *activeValue == 1;

    auto brand = optionalText(object, "brand");
    auto serial = optionalText(object, "serial");

    std::optional<std::int64_t> expiration;
    if (const auto *value = member(object, "expiration"); value && !value->is_null()) {
        expiration = asInteger(*value);
        // Null was ruled out above, so nullopt here can only mean a value that is no 64-bit
        // integer.
        if (!expiration) {
            wrongType("expiration", *value, "an integer or null");
        }
    }

    // Stays false when the member is absent or null.
    bool expired = false;
    if (const auto *value = member(object, "expired"); value && !value->is_null()) {
        if (!value->is_boolean()) {
            wrongType("expired", *value, "a boolean or null");
        }
        expired = value->get<bool>();
    }

    return {*firstActivation, active, expired, std::move(brand), std::move(serial), expiration};
}

// Holds two members only: a record read back through fromJson has no brand, serial or expiration
// and is not expired. The ordered type keeps "firstActivation" first, where plain json would sort
// "active" ahead of it.
nlohmann::ordered_json ActivationData::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["firstActivation"] = firstActivation_;
    json["active"] = active_;
    return json;
}

std::string ActivationData::toString() const
{
    return "ActivationData{firstActivation: " + std::to_string(firstActivation_) +
           ", active: " + (active_ ? "true" : "false") + "}";
}

} // namespace moltiva
