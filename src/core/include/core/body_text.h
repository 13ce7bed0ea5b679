// Decoding a reply body to UTF-8 text with the charset its Content-Type names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moltiva {

// Decodes a reply body to UTF-8 text with the charset named by the Content-Type value.
// No header, no charset parameter or an unknown charset name reads the body as Latin-1, which
// never fails (each byte becomes U+0000..U+00FF). UTF-8 and US-ASCII decode strictly: bytes
// that are not valid in them fail with GeneralFailure, as does a Content-Type value that is
// not a valid media type. A UTF-8 byte order mark is an ordinary character to a strict decoder,
// so it is kept.
std::string decodeBodyText(std::string_view body, std::optional<std::string_view> contentType);

} // namespace moltiva
