// Console text: control characters written as visible escapes.
#include "core/console_text.h"

#include <gtest/gtest.h>

namespace moltiva {
namespace {

TEST(ConsoleText, WritesControlCharactersAsVisibleEscapes)
{
    const struct {
        // A view can carry its length: the row with a NUL inside gives 8, where a bare literal
        // would end after "nul".
        std::string_view text;
        const char *shown;
    } cases[] = {
        {"plain text, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "plain text, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\\x1b stays a backslash", "a\\x1b stays a backslash"},
        {"line\nExceptionforged", "line\\nExceptionforged"},
        {"over\rwrite", "over\\rwrite"},
        {"col\tumn", "col\\tumn"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string_view("nul\0byte", 8), "nul\\x00byte"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"csi \xC2\x9B"
         "31m, nel \xC2\x85, first \xC2\x80",
         "csi \\u009b31m, nel \\u0085, first \\u0080"},
        {"nbsp \xC2\xA0 stays", "nbsp \xC2\xA0 stays"},
        {"lone \x9B and \xFF", "lone \\x9b and \\xff"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"overlong \xC0\xAF, surrogate \xED\xA0\x80",
         "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(visibleControls(c.text), c.shown) << c.shown;
    }
}

} // namespace
} // namespace moltiva
