#include "core/status_reply.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/errors.h"

namespace moltiva {
namespace {

nlohmann::json parseJson(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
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
