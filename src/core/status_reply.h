#pragma once

#include <optional>
#include <string_view>

#include "core/activation_data.h"

namespace moltiva {

// The record a status reply's decoded body text holds; an empty text holds none. A JSON
// syntax error is a GeneralFailure; a JSON value that is not an object, or a member of the
// wrong type, is a TypeError.
//
// Parsing and destroying the JSON value use no recursion, so any nesting is safe; the memory
// it takes is bounded by the reply body limit.
[[nodiscard]] std::optional<ActivationData> recordFromBodyText(std::string_view text);

} // namespace moltiva
