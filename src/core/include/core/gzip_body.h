// Decoding reply bodies sent with Content-Encoding: gzip, checked to the last byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moltiva {

// Decodes a reply body sent with Content-Encoding: gzip. Every gzip member must be whole and
// match its CRC-32 and length, so a stream cut short fails instead of passing for a shorter
// body. A stream that ends early, is corrupt, or decodes to more than `limit` bytes fails
// with GeneralFailure; decoding stops as soon as the limit is passed.
[[nodiscard]] std::string gunzipBody(std::string_view compressed, std::size_t limit);

} // namespace moltiva
