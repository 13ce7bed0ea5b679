#include "core/status_reply.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/errors.h"

namespace moltiva {
namespace {

// Refuses the text while parsing, as soon as it nests deeper than maxReplyNesting.
bool withinNestingLimit(int depth, nlohmann::json::parse_event_t event, nlohmann::json &)
{
    using Event = nlohmann::json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) &&
        static_cast<std::size_t>(depth) >= maxReplyNesting) {
        throw GeneralFailure("FormatException: the reply nests deeper than " +
                             std::to_string(maxReplyNesting) + " levels");
    }
    return true;
}

nlohmann::json parseJson(std::string_view text)
{
    try {
        return nlohmann::json::parse(text, withinNestingLimit);
    } catch (const nlohmann::json::exception &e) {
        throw GeneralFailure(std::string("FormatException: ") + e.what());
    }
}

} // namespace

std::optional<ActivationData> recordFromBodyText(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return ActivationData::fromJson(parseJson(text));
}

} // namespace moltiva
