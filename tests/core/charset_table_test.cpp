// The charset table: every name it knows, in any case, and names it does not.
#include "core/charset_table.h"

#include <gtest/gtest.h>

namespace moltiva {
namespace {

// Checks that charsetByName maps the listed names to one of three decoders, Utf8, UsAscii or
// Latin1, in lower, upper or mixed case, and gives nullopt for names outside the table. Each row
// is looked up on its own, and a mismatch prints the name that was asked for.
TEST(CharsetTable, EveryNameInTheTableSelectsItsDecoder)
{
    const struct {
        const char *name;
        Charset charset;
    } cases[] = {
        {"utf-8", Charset::Utf8},
        {"csutf8", Charset::Utf8},
        {"UTF-8", Charset::Utf8},
        {"CsUtF8", Charset::Utf8},
        {"us-ascii", Charset::UsAscii},
        {"ascii", Charset::UsAscii},
        {"csascii", Charset::UsAscii},
        {"us", Charset::UsAscii},
        {"iso-ir-6", Charset::UsAscii},
        {"ansi_x3.4-1968", Charset::UsAscii},
        {"ansi_x3.4-1986", Charset::UsAscii},
        {"iso_646.irv:1991", Charset::UsAscii},
        {"iso646-us", Charset::UsAscii},
        {"ibm367", Charset::UsAscii},
        {"cp367", Charset::UsAscii},
        {"US-ASCII", Charset::UsAscii},
        {"iso-8859-1", Charset::Latin1},
        {"iso_8859-1", Charset::Latin1},
        {"iso_8859-1:1987", Charset::Latin1},
        {"iso-ir-100", Charset::Latin1},
        {"latin1", Charset::Latin1},
        {"l1", Charset::Latin1},
        {"ibm819", Charset::Latin1},
        {"cp819", Charset::Latin1},
        {"csisolatin1", Charset::Latin1},
        {"ISO-8859-1", Charset::Latin1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(charsetByName(c.name), c.charset) << c.name;
    }
    // Near misses stay unknown: the lookup neither trims blanks nor evens out hyphens, so "utf8"
    // and " utf-8" give nullopt although "utf-8" and "csutf8" are names it knows.
    for (const char *unknown : {"utf8", "utf-16", "windows-1252", "latin-1", " utf-8", ""}) {
        EXPECT_EQ(charsetByName(unknown), std::nullopt) << unknown;
    }
}

} // namespace
} // namespace moltiva
