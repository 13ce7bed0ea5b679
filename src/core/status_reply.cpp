// Reading a status reply as a warranty record.
#include "core/status_reply.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/bounded_json.h"
#include "core/errors.h"

namespace moltiva {

std::optional<ActivationData> recordFromBodyText(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    const auto json = parseBoundedJson<nlohmann::json>(
        text, maxReplyNesting, NestingBound::WholeText,
        {"FormatException: ", "FormatException: the reply nests deeper than " +
                                  std::to_string(maxReplyNesting) + " levels"});
    // What the store sent is no programming error: a body that breaks the record's rules
    // fails like one that is not JSON, and the lookup falls back.
    try {
        return ActivationData::fromJson(json);
    } catch (const TypeError &e) {
        throw GeneralFailure(e.what());
    }
}

std::optional<ActivationData> recordFromReply(int status, std::string_view text)
{
    // Any other text either is a record or fails as such, whatever the status.
    if (text.empty() && !isSuccessStatus(status)) {
        throw GeneralFailure("Status " + std::to_string(status) + " without a record");
    }
    return recordFromBodyText(text);
}

} // namespace moltiva
