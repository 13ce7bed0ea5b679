// The Content-Type parser: valid and invalid values and the parameter lookup.
#include "core/media_type.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Runs parseMediaType over valid and invalid Content-Type values, then looks up parameters in a
// parsed one. Type, subtype and parameter names come out in lower case while parameter values keep
// theirs. A value that breaks the grammar throws GeneralFailure, so a caller gets no partial
// result.
TEST(MediaType, ParsesValidValues)
{
    const struct {
        const char *text;
        const char *type;
        const char *subtype;
        // Kept in the order of the text. Quoted values lose their quotes and the backslashes that
        // escape, and a semicolon inside quotes does not end the parameter.
        Parameters parameters;
    } cases[] = {
        {"application/json", "application", "json", {}},
        {"Application/JSON", "application", "json", {}},
        {"text/html;charset=utf-8", "text", "html", {{"charset", "utf-8"}}},
        {"text/html ; CharSet=UTF-8", "text", "html", {{"charset", "UTF-8"}}},
        {" text/plain\t;\tcharset=\"utf-8\" ", "text", "plain", {{"charset", "utf-8"}}},
        {"a/b; x=\"semi;colon \\\"q\\\" \\\\\"", "a", "b", {{"x", "semi;colon \"q\" \\"}}},
        {"a/b; x=\"\"", "a", "b", {{"x", ""}}},
        {"a/b; x=1;y=2 ;z=3", "a", "b", {{"x", "1"}, {"y", "2"}, {"z", "3"}}},
        {"vnd.a+json/x-y!#$%&'*^_`|~9; q=a.b", "vnd.a+json", "x-y!#$%&'*^_`|~9", {{"q", "a.b"}}},
        {"a/b; x=\"caf\xC3\xA9\"", "a", "b", {{"x", "caf\xC3\xA9"}}},
    };
    for (const auto &c : cases) {
        const MediaType media = parseMediaType(c.text);
        EXPECT_EQ(media.type, c.type) << c.text;
        EXPECT_EQ(media.subtype, c.subtype) << c.text;
        EXPECT_EQ(media.parameters, c.parameters) << c.text;
    }
}

TEST(MediaType, RejectsInvalidValues)
{
    // Blanks may stand around a semicolon and at either end, but not beside the slash or the
    // equals sign. A semicolon has to be followed by a parameter, so "text/html; " fails.
    for (const char *text : {
             "",
             " ",
             "application",
             "application/",
             "/json",
             "text /html",
             "text/ html",
             "text/html;",
             "text/html; ",
             "text/html;charset",
             "text/html;charset=",
             "text/html;charset =utf-8",
             "text/html;charset= utf-8",
             "text/html charset=utf-8",
             "text/html;charset=utf-8;",
             "text/html;;charset=utf-8",
             "text/html;charset=a b",
             "text/html;charset=\"utf-8",
             "text/html;charset=\"a\"b",
             "text/html;charset=a\"b\"",
             "text/h(tml)",
             "te@xt/html",
             "text/html/x",
             "text/html;ch@rset=x",
             "text/html;x=\"\x01\"",
             "text/html;x=\"a\\",
             "text/html,text/plain",
         }) {
        EXPECT_THROW(parseMediaType(text), GeneralFailure) << '"' << text << '"';
    }
}

TEST(MediaType, ParameterLookupIgnoresCaseAndTakesTheFirst)
{
    // A repeated parameter does not fail the parse; the first value wins.
    const MediaType media = parseMediaType("text/plain; CHARSET=latin1; charset=utf-8");
    EXPECT_EQ(media.parameter("Charset"), "latin1");
    // Absent gives nullopt, unlike a parameter that is present with an empty value, as x="" above.
    EXPECT_EQ(media.parameter("boundary"), std::nullopt);
}

} // namespace
} // namespace moltiva
