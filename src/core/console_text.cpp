// Console lines made safe: control characters from outside written as visible escapes.
#include "core/console_text.h"

#include <cstddef>

#include "core/utf8.h"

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
        } else if ((used = utf8SequenceLength(utf8)) == 0) {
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
