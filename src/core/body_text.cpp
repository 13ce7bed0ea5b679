#include "core/body_text.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/media_type.h"

namespace moltiva {
namespace {

struct CharsetName {
    std::string_view name;
    Charset charset;
};

constexpr std::array charsetNames{
    CharsetName{"utf-8", Charset::Utf8},
    CharsetName{"csutf8", Charset::Utf8},
    CharsetName{"us-ascii", Charset::UsAscii},
    CharsetName{"ascii", Charset::UsAscii},
    CharsetName{"csascii", Charset::UsAscii},
    CharsetName{"us", Charset::UsAscii},
    CharsetName{"iso-ir-6", Charset::UsAscii},
    CharsetName{"ansi_x3.4-1968", Charset::UsAscii},
    CharsetName{"ansi_x3.4-1986", Charset::UsAscii},
    CharsetName{"iso_646.irv:1991", Charset::UsAscii},
    CharsetName{"iso646-us", Charset::UsAscii},
    CharsetName{"ibm367", Charset::UsAscii},
    CharsetName{"cp367", Charset::UsAscii},
    CharsetName{"iso-8859-1", Charset::Latin1},
    CharsetName{"iso_8859-1", Charset::Latin1},
    CharsetName{"iso_8859-1:1987", Charset::Latin1},
    CharsetName{"iso-ir-100", Charset::Latin1},
    CharsetName{"latin1", Charset::Latin1},
    CharsetName{"l1", Charset::Latin1},
    CharsetName{"ibm819", Charset::Latin1},
    CharsetName{"cp819", Charset::Latin1},
    CharsetName{"csisolatin1", Charset::Latin1},
};

[[noreturn]] void failAt(const char *charsetName, std::size_t offset)
{
    throw GeneralFailure(std::string("The reply body is not valid ") + charsetName + " (byte " +
                         std::to_string(offset) + ")");
}

// The length of the well-formed UTF-8 sequence starting at `pos`, or 0 if there is none:
// overlong forms, surrogates and code points above U+10FFFF are not well formed.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t pos)
{
    const auto byteAt = [bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(pos);
    std::size_t length = 0;
    std::uint8_t secondMin = 0x80;
    std::uint8_t secondMax = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            secondMin = 0xA0;
        } else if (lead == 0xED) {
            secondMax = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            secondMin = 0x90;
        } else if (lead == 0xF4) {
            secondMax = 0x8F;
        }
    } else {
        return 0;
    }
    if (bytes.size() - pos < length) {
        return 0;
    }
    const std::uint8_t second = byteAt(pos + 1);
    if (second < secondMin || second > secondMax) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        const std::uint8_t continuation = byteAt(pos + i);
        if (continuation < 0x80 || continuation > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string decodeUtf8(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, pos);
        if (length == 0) {
            failAt("UTF-8", pos);
        }
        pos += length;
    }
    return std::string(bytes);
}

std::string decodeUsAscii(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        if (static_cast<std::uint8_t>(bytes[pos]) > 0x7F) {
            failAt("US-ASCII", pos);
        }
    }
    return std::string(bytes);
}

std::string decodeLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            text.push_back(static_cast<char>(0xC0U | (c >> 6U)));
            text.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
        }
    }
    return text;
}

} // namespace

std::optional<Charset> charsetByName(std::string_view name)
{
    const std::string lowered = asciiLower(name);
    for (const CharsetName &entry : charsetNames) {
        if (entry.name == lowered) {
            return entry.charset;
        }
    }
    return std::nullopt;
}

std::string decodeBodyText(std::string_view body, std::optional<std::string_view> contentType)
{
    Charset charset = Charset::Latin1;
    if (contentType) {
        const std::optional<std::string> name = parseMediaType(*contentType).parameter("charset");
        if (name) {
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
