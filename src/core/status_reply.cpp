// Reading a status reply's body text as a warranty record.
#include "core/status_reply.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/bounded_json.h"

namespace moltiva {

std::optional<ActivationData> recordFromBodyText(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return ActivationData::fromJson(parseBoundedJson<nlohmann::json>(
        text, maxReplyNesting, NestingBound::WholeText,
        {"FormatException: ", "FormatException: the reply nests deeper than " +
                                  std::to_string(maxReplyNesting) + " levels"}));
}

} // namespace moltiva
