// Reading a status reply as a warranty record.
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

// A status the store gives for a request it carried out: 200 to 299.
[[nodiscard]] constexpr bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// The record a status reply's decoded body text holds; an empty text holds none. A text that
// cannot give a record is a GeneralFailure: a JSON syntax error, a number beyond a double's
// range, nesting deeper than maxReplyNesting, a JSON value that is not an object, or a member
// that breaks the record's rules (ActivationData::fromJson's type error, with its text).
[[nodiscard]] std::optional<ActivationData> recordFromBodyText(std::string_view text);

// The record a whole reply holds: a valid record whatever the status, failures as
// recordFromBodyText. An empty text holds none with a success status; with any other status it
// is a GeneralFailure naming the status, as an error stands for no record.
[[nodiscard]] std::optional<ActivationData> recordFromReply(int status, std::string_view text);

} // namespace moltiva
