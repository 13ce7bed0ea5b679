// The charset names a reply may give and the decoder each selects.
#pragma once

#include <optional>
#include <string_view>

namespace moltiva {

// The text decoders a reply body can be read with.
enum class Charset { Utf8, UsAscii, Latin1 };

// The decoder for a charset name, found without regard to case; an unknown name is nullopt.
[[nodiscard]] std::optional<Charset> charsetByName(std::string_view name);

} // namespace moltiva
