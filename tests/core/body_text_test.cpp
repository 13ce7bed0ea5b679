// The reply body decoder: charsets chosen by the Content-Type, strict and lenient decoding.
#include "core/body_text.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

TEST(BodyText, DecodesWithTheCharsetOfTheContentType)
{
    const std::string cafeUtf8 = "caf\xC3\xA9";
    const std::string cafeAsLatin1 = "caf\xC3\x83\xC2\xA9"; // two characters: Ã ©
    const struct {
        std::string body;
        std::optional<std::string_view> contentType;
        std::string text;
    } cases[] = {
        {cafeUtf8, "application/json; charset=utf-8", cafeUtf8},
        {cafeUtf8, "application/json; charset=\"UTF-8\"", cafeUtf8},
        {cafeUtf8, "application/json; CHARSET=CSUTF8", cafeUtf8},
        // No header, no charset, or a name outside the table: Latin-1.
        {cafeUtf8, std::nullopt, cafeAsLatin1},
        {cafeUtf8, "application/json", cafeAsLatin1},
        {cafeUtf8, "application/json; charset=utf8", cafeAsLatin1},
        {cafeUtf8, "application/json; charset=latin1", cafeAsLatin1},
        {"caf\xE9", "text/plain; charset=iso-8859-1", cafeUtf8},
        {"\x7F\x80\xFF", std::nullopt, "\x7F\xC2\x80\xC3\xBF"},
        {"{\"a\":1}", "text/plain; charset=us-ascii", "{\"a\":1}"},
        {"", "text/plain; charset=utf-8", ""},
        {"", std::nullopt, ""},
        {std::string("a\0b", 3), "text/plain; charset=ascii", std::string("a\0b", 3)},
        // Boundaries of UTF-8: U+0080, U+07FF, U+0800, U+FFFF, U+10000, U+10FFFF, and a
        // byte order mark, which a strict decoder keeps as a character.
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "text/plain;charset=utf-8",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"\xEF\xBB\xBF{}", "text/plain;charset=utf-8", "\xEF\xBB\xBF{}"},
        // Each lead byte range's edges: U+1000, U+CFFF, U+D7FF, U+E000, U+40000, U+FFFFF.
        {"\xE1\x80\x80\xEC\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\xF1\x80\x80\x80\xF3\xBF\xBF\xBF",
         "text/plain;charset=utf-8",
         "\xE1\x80\x80\xEC\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\xF1\x80\x80\x80\xF3\xBF\xBF\xBF"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeBodyText(c.body, c.contentType), c.text)
            << c.body << " / " << c.contentType.value_or("(none)");
    }
}

TEST(BodyText, StrictDecodersAndInvalidMediaTypesFail)
{
    const struct {
        std::string body;
        std::string_view contentType;
    } cases[] = {
        {"caf\xE9", "text/plain; charset=utf-8"},          // Latin-1 byte
        {"\x80", "text/plain; charset=utf-8"},             // lone continuation
        {"\xC3", "text/plain; charset=utf-8"},             // truncated
        {"\xE2\x82", "text/plain; charset=utf-8"},         // truncated
        {"\xC0\xAF", "text/plain; charset=utf-8"},         // overlong "/"
        {"\xC1\xBF", "text/plain; charset=utf-8"},         // overlong
        {"\xE0\x9F\xBF", "text/plain; charset=utf-8"},     // overlong 3-byte
        {"\xF0\x8F\xBF\xBF", "text/plain; charset=utf-8"}, // overlong 4-byte
        {"\xED\xA0\x80", "text/plain; charset=utf-8"},     // surrogate U+D800
        {"\xED\xBF\xBF", "text/plain; charset=utf-8"},     // surrogate U+DFFF
        {"\xF4\x90\x80\x80", "text/plain; charset=utf-8"}, // above U+10FFFF
        {"\xF5\x80\x80\x80", "text/plain; charset=utf-8"},
        {"\xFF", "text/plain; charset=utf-8"},
        {"\xC3\x28", "text/plain; charset=utf-8"}, // bad continuation
        {"\xE2\x28\xA1", "text/plain; charset=utf-8"},
        {"\xF0\x90\x28\xBC", "text/plain; charset=utf-8"},
        {"abc\x80", "text/plain; charset=us-ascii"},
        {"\xC3\xA9", "text/plain; charset=ascii"},
        {"{}", "application/json;"},
        {"{}", "json"},
        {"{}", ""},
        {"{}", "text/plain; charset=\"utf-8"},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(decodeBodyText(c.body, c.contentType), GeneralFailure)
            << c.body << " / " << c.contentType;
    }
}

} // namespace
} // namespace moltiva
