// The self-checking values the preference crash tests save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moltiva::testing {

// A large value that names its number and can be checked for completeness: a torn write
// cannot produce one that passes crashPayloadNumber.
inline std::string crashPayload(std::int64_t n)
{
    const std::string number = std::to_string(n);
    std::string payload = number + ":";
    payload.append(64 * 1024, static_cast<char>('a' + n % 26));
    return payload + ":" + number;
}

inline std::optional<std::int64_t> crashPayloadNumber(const std::string &payload)
{
    const auto colon = payload.find(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    const std::int64_t n = std::stoll(payload.substr(0, colon));
    return payload == crashPayload(n) ? std::optional(n) : std::nullopt;
}

} // namespace moltiva::testing
