#include "core/console_text.h"

#include <cstddef>

namespace moltiva {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// `prefix` and the byte as two lower-case hex digits.
void appendEscape(std::string &out, std::string_view prefix, unsigned char byte)
{
    out += prefix;
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms,
// surrogates or code points past U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string visibleControls(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto byte = static_cast<unsigned char>(utf8.front());
        std::size_t used = 1;
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, "\\x", byte);
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if ((used = sequenceLength(utf8)) == 0) {
            used = 1;
            appendEscape(out, "\\x", byte);
        } else if (byte == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) {
            // U+0080 to U+009F: the byte after 0xC2 is the code point.
            appendEscape(out, "\\u00", static_cast<unsigned char>(utf8[1]));
        } else {
            out += utf8.substr(0, used);
        }
        utf8.remove_prefix(used);
    }
    return out;
}

} // namespace moltiva
