// Well-formed UTF-8 as RFC 3629 defines it: the one check the body decoder, the preference
// file and the console lines share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace moltiva {

// The length of the well-formed UTF-8 sequence at the start of `bytes` (1 for an ASCII
// byte), or 0 when there is none: overlong forms, surrogates, code points above U+10FFFF and
// a sequence cut short are not well formed, and empty text holds no sequence.
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view bytes);

// The offset of the first byte that does not start a well-formed sequence; no value when the
// whole text is well-formed UTF-8.
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes);

} // namespace moltiva
