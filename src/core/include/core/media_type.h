// The Content-Type parser: a media type with its parameters, as HTTP/1.1 defines it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moltiva {

// A parsed Content-Type value. Type, subtype and parameter names are kept in lower case, as
// they compare without regard to case; parameter values are kept as sent (a quoted string
// unquoted and unescaped).
struct MediaType {
    std::string type;
    std::string subtype;
    std::vector<std::pair<std::string, std::string>> parameters;

    // The value of the first parameter with this name, found without regard to case.
    std::optional<std::string> parameter(std::string_view name) const;
};

// Parses `type "/" subtype *( OWS ";" OWS attribute "=" value )` with token and
// quoted-string values as HTTP/1.1 defines them; whitespace around the whole value is
// allowed. Anything else fails with GeneralFailure.
MediaType parseMediaType(std::string_view text);

} // namespace moltiva
