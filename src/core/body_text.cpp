// Decoding a reply body to UTF-8 text with the charset its Content-Type names.
#include "core/body_text.h"

#include <cstdint>
#include <string>

#include "core/charset_table.h"
#include "core/errors.h"
#include "core/media_type.h"
#include "core/utf8.h"

namespace moltiva {
namespace {

// The offset counts from 0: a US-ASCII body whose first byte is out of range is reported as byte
// 0.
[[noreturn]] void failAt(const char *charsetName, std::size_t offset)
{
    throw GeneralFailure(std::string("The reply body is not valid ") + charsetName + " (byte " +
                         std::to_string(offset) + ")");
}

// A valid body is already the result, so it is copied unchanged; invalid bytes fail the whole body
// instead of being replaced.
std::string decodeUtf8(std::string_view bytes)
{
    if (const std::optional<std::size_t> bad = firstInvalidUtf8(bytes)) {
        failAt("UTF-8", *bad);
    }
    return std::string(bytes);
}

std::string decodeUsAscii(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed, and would
        // pass this test.
        if (static_cast<std::uint8_t>(bytes[pos]) > 0x7F) {
            failAt("US-ASCII", pos);
        }
    }
    return std::string(bytes);
}

// Each byte value is itself a code point, so this decoder rejects nothing. Bytes from 0x80 up
// become two, so the text can outgrow the reserved size, to at most twice the input.
std::string decodeLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            // 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0U | (c >> 6U)));
            text.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
        }
    }
    return text;
}

} // namespace

std::string decodeBodyText(std::string_view body, std::optional<std::string_view> contentType)
{
    Charset charset = Charset::Latin1;
    if (contentType) {
        const std::optional<std::string> name = parseMediaType(*contentType).parameter("charset");
        if (name) {
            // An unknown name is no failure: it decodes the same way as a missing charset.
            charset = charsetByName(*name).value_or(Charset::Latin1);
        }
    }
    switch (charset) {
    case Charset::Utf8:
        return decodeUtf8(body);
    case Charset::UsAscii:
        return decodeUsAscii(body);
    case Charset::Latin1:
        break;
    }
    return decodeLatin1(body);
}

} // namespace moltiva
