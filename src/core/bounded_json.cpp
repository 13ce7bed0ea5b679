// Parsing JSON text with a bound on how deep its arrays and objects nest.
#include "core/bounded_json.h"

#include <nlohmann/json.hpp>

#include "core/errors.h"

namespace moltiva {

template <typename Json>
Json parseBoundedJson(std::string_view text, std::size_t maxNesting, NestingBound bound,
                      const JsonFailureTexts &texts)
{
    using Event = typename Json::parse_event_t;
    // With InsideRootObject the bound starts off and is settled by the first container seen, the
    // root.
    bool bounded = bound == NestingBound::WholeText;
    const auto withinBound = [&](int depth, Event event, Json &) {
        if (event != Event::object_start && event != Event::array_start) {
            return true;
        }
        // The parser reports a container's start with the number of containers already open, so
        // depth 0 is the root. A root array leaves the bound off in this mode.
        if (depth == 0 && bound == NestingBound::InsideRootObject) {
            bounded = event == Event::object_start;
        }
        // With maxNesting 2, depths 0 and 1 pass and the third nested container, at depth 2,
        // fails. Throwing stops the parse there; returning false would only discard the value and
        // parse on.
        if (bounded && static_cast<std::size_t>(depth) >= maxNesting) {
            throw GeneralFailure(texts.tooDeep);
        }
        return true;
    };
    try {
        return Json::parse(text, withinBound);
    } catch (const typename Json::exception &e) {
        throw GeneralFailure(texts.syntaxPrefix + e.what());
    }
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here; a further Json type needs its own line.
template nlohmann::json parseBoundedJson<nlohmann::json>(std::string_view, std::size_t,
                                                         NestingBound, const JsonFailureTexts &);
template nlohmann::ordered_json parseBoundedJson<nlohmann::ordered_json>(std::string_view,
                                                                         std::size_t, NestingBound,
                                                                         const JsonFailureTexts &);

} // namespace moltiva
