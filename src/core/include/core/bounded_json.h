// Parsing JSON text with a bound on how deep its arrays and objects nest, checked while
// parsing, so a deep text is refused before it takes memory or deep recursion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moltiva {

// Where the bound applies: to the whole text, or only when its outermost value is an object
// (a caller that drops every other value at once lets those nest as deep as they like).
enum class NestingBound { WholeText, InsideRootObject };

// The texts of a bounded parse's failures, so each caller keeps its own wording.
struct JsonFailureTexts {
    std::string syntaxPrefix; // followed by the parser's own description
    std::string tooDeep;
};

// The JSON value of `text`, as nlohmann::json or nlohmann::ordered_json. Arrays and objects
// more than `maxNesting` levels deep (the outermost value is the first level) fail with
// GeneralFailure(texts.tooDeep) as soon as the parser meets them. A syntax error or a number
// beyond a double's range fails with GeneralFailure(texts.syntaxPrefix + the parser's text).
template <typename Json>
[[nodiscard]] Json parseBoundedJson(std::string_view text, std::size_t maxNesting,
                                    NestingBound bound, const JsonFailureTexts &texts);

} // namespace moltiva
