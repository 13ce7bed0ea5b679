// Reading a status reply's body text as a warranty record.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/activation_data.h"

namespace moltiva {

// The most levels of arrays and objects a reply's JSON may nest, its object included. A
// record is one level; each level costs a few hundred bytes while parsing, so a reply at the
// body limit that nested as deep as it could would take over 100 MiB.
inline constexpr std::size_t maxReplyNesting = 64;

// The record a status reply's decoded body text holds; an empty text holds none. A JSON
// syntax error, a number beyond a double's range or nesting deeper than maxReplyNesting is a
// GeneralFailure; a JSON value that is not an object, or a member of the wrong type, is a
// TypeError.
[[nodiscard]] std::optional<ActivationData> recordFromBodyText(std::string_view text);

} // namespace moltiva
