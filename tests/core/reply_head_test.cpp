// The header-block reader: statuses, joined fields, interim replies, trailers and the bound.
#include "core/reply_head.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Feeds the lines one at a time, as they would arrive. A line that is refused throws out of here,
// so the tests can wrap the whole call.
ReplyHead read(const std::vector<std::string> &lines, std::size_t maxBytes = 64 * 1024)
{
    ReplyHead head("store.example", maxBytes);
    for (const std::string &line : lines) {
        head.line(line);
    }
    return head;
}

// A new status line discards the block before it, so the 100 reply leaves neither its code nor
// X-Interim. Names match without regard to case, and the first spelling and position are kept;
// values lose outer blanks and are joined with ", ". A status line without a reason phrase is
// accepted.
TEST(ReplyHead, KeepsTheLastBlocksStatusAndFieldsJoinedByName)
{
    const ReplyHead head =
        read({"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.0 404\r\n",
              "Set-Cookie: a=1\r\n", "X-A:  spaced \t\n", "set-cookie: b=2\r\n", "\r\n"});
    EXPECT_EQ(head.status(), 404);
    EXPECT_EQ(head.fields(), (Fields{{"Set-Cookie", "a=1, b=2"}, {"X-A", "spaced"}}));
}

TEST(ReplyHead, BrokenLinesFail)
{
    // In each row only the last line is wrong; those before it are valid and bring the reader to
    // the state the fault needs.
    const struct {
        const char *name;
        std::vector<std::string> lines;
    } cases[] = {
        {"code below 100", {"HTTP/1.1 099 Low\r\n"}},
        {"letters for a code", {"HTTP/1.1 2x0 OK\r\n"}},
        {"no code", {"HTTP/1.1 OK\r\n"}},
        {"four digits", {"HTTP/1.1 2000 OK\r\n"}},
        {"field before a status", {"X-A: 1\r\n"}},
        {"no colon", {"HTTP/1.1 200 OK\r\n", "X-A\r\n"}},
        {"empty name", {"HTTP/1.1 200 OK\r\n", ": 1\r\n"}},
        {"folded line", {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", " 2\r\n"}},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(read(c.lines), GeneralFailure) << c.name;
    }
}

// Every block counts, interim replies and trailers included; trailers are not kept.
TEST(ReplyHead, BoundsAllLinesTogether)
{
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string field = "X-Big: " + std::string(100, 'a') + "\r\n";
    // 17 bytes of status, 109 of field and 2 for the blank line make 128, so line ends and the
    // closing line count too. With a bound of 127 the final blank line is the one that fails.
    const std::size_t whole = status.size() + field.size() + 2;
    EXPECT_NO_THROW(read({status, field, "\r\n"}, whole));
    try {
        read({status, field, "\r\n"}, whole - 1);
        ADD_FAILURE() << "one byte over the bound was taken";
    } catch (const GeneralFailure &e) {
        EXPECT_EQ(std::string(e.what()), "The reply header from store.example is larger than " +
                                             std::to_string(whole - 1) + " bytes");
    }
    // After the first block 10 bytes are left. "T: 1" with its line end takes 6, leaving 4, so the
    // next trailer of 10 fails although it would have fitted alone.
    ReplyHead trailers("store.example", whole + 10);
    for (const std::string &line : {status, field, std::string("\r\n")}) {
        trailers.line(line);
    }
    // From this call on, lines are counted but not stored, so the field count stays at 1.
    trailers.bodyStarted();
    trailers.line("T: 1\r\n");
    EXPECT_EQ(trailers.fields().size(), 1U);
    EXPECT_THROW(trailers.line("T: 22222\r\n"), GeneralFailure);
}

} // namespace
} // namespace moltiva
