// Well-formed UTF-8 as RFC 3629 defines it.
#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace moltiva {

namespace {

// The lead bytes of multi-byte sequences, with the length each starts and the range its second
// byte must fall in; every later byte is 0x80..0xBF. The narrower second-byte ranges rule out
// overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
struct LeadBytes {
    std::uint8_t first;
    std::uint8_t last;
    std::size_t length;
    std::uint8_t secondMin;
    std::uint8_t secondMax;
};

constexpr std::array leadBytes{
    LeadBytes{0xC2, 0xDF, 2, 0x80, 0xBF}, LeadBytes{0xE0, 0xE0, 3, 0xA0, 0xBF},
    LeadBytes{0xE1, 0xEC, 3, 0x80, 0xBF}, LeadBytes{0xED, 0xED, 3, 0x80, 0x9F},
    LeadBytes{0xEE, 0xEF, 3, 0x80, 0xBF}, LeadBytes{0xF0, 0xF0, 4, 0x90, 0xBF},
    LeadBytes{0xF1, 0xF3, 4, 0x80, 0xBF}, LeadBytes{0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool within(std::uint8_t byte, std::uint8_t min, std::uint8_t max)
{
    return byte >= min && byte <= max;
}

} // namespace

std::size_t utf8SequenceLength(std::string_view bytes)
{
    if (bytes.empty()) {
        return 0;
    }
    const auto byteAt = [bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(0);
    if (lead < 0x80) {
        return 1;
    }
    const auto *const entry =
        std::find_if(leadBytes.begin(), leadBytes.end(),
                     [lead](const LeadBytes &e) { return within(lead, e.first, e.last); });
    if (entry == leadBytes.end() || bytes.size() < entry->length ||
        !within(byteAt(1), entry->secondMin, entry->secondMax)) {
        return 0;
    }
    for (std::size_t i = 2; i < entry->length; ++i) {
        if (!within(byteAt(i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return entry->length;
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes.substr(pos));
        if (length == 0) {
            return pos;
        }
        pos += length;
    }
    return std::nullopt;
}

} // namespace moltiva
