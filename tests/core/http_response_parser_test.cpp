// The HTTP response parser: each way a body ends, broken replies and the size limits.
#include "core/http_response_parser.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Feeds raw reply bytes to HttpResponseParser and checks the status, headers and body it gives, or
// the message of the GeneralFailure it throws. The helper parsed drives it: feed first, then
// finish where the connection is to close. The table rows run twice, whole and byte by byte, so a
// result cannot depend on where the input is split. The body limit of 16 bytes lets short literals
// cross it, while the header test uses the default limits.
const HttpResponseParser::Limits smallBody{.maxHeadBytes = 64 * 1024, .maxBodyBytes = 16};

// Feeds the bytes whole, or one at a time, then the close when `closeAfter`; the parser
// returned is complete or has thrown.
HttpResponseParser parsed(std::string_view bytes, bool oneByteAtATime, bool closeAfter,
                          HttpResponseParser::Limits limits = smallBody)
{
    HttpResponseParser parser("store.example", limits);
    if (oneByteAtATime) {
        // Stops once the reply is complete, so trailing bytes such as "<ignored>" are not fed
        // here. The whole feed does hand them over, and there the parser itself has to keep them
        // out of the body.
        for (std::size_t i = 0; i < bytes.size() && !parser.complete(); ++i) {
            parser.feed(bytes.substr(i, 1));
        }
    } else {
        parser.feed(bytes);
    }
    // The close completes a body that has no length of its own. Inside a header block, a counted
    // body or a chunk it is a failure instead.
    if (closeAfter) {
        parser.finish();
    }
    return parser;
}

TEST(HttpResponseParser, ReadsEachWayABodyCanEnd)
{
    const struct {
        const char *name;
        std::string_view bytes;
        bool needsClose; // the body runs until the connection closes
        int status;
        // Compared in order, with names in the case they were sent and repeated fields kept apart.
        // Fields of interim replies and of the trailer do not appear.
        Headers headers;
        // The text without its framing: chunk sizes 5 and A, which is 10, give "hello" and "
        // 123456789". With a transfer coding other than chunked, Content-Length: 1 does not count
        // and the body "abc" runs until the close.
        std::string body;
    } cases[] = {
        {"content length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello<ignored>",
         false,
         200,
         {{"Content-Length", "5"}},
         "hello"},
        {"no reason, HTTP/1.0, until the close",
         "HTTP/1.0 404\r\nX-A:  spaced \t\r\n\r\nnot here",
         true,
         404,
         {{"X-A", "spaced"}},
         "not here"},
        {"bare line feeds",
         "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}",
         false,
         200,
         {{"Content-Length", "2"}},
         "{}"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5;x=y\r\nhello\r\n"
         "A\r\n 123456789\r\n0\r\nT: 1\r\n\r\n<ignored>",
         false,
         200,
         {{"Transfer-Encoding", "gzip, Chunked"}},
         "hello 123456789"},
        {"transfer coding other than chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nabc",
         true,
         200,
         {{"Transfer-Encoding", "gzip"}, {"Content-Length", "1"}},
         "abc"},
        {"agreeing lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nab",
         false,
         200,
         {{"Content-Length", "2, 2"}, {"content-length", "2"}},
         "ab"},
        {"interim replies skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n"
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n",
         false,
         401,
         {{"WWW-Authenticate", "NTLM"}, {"Content-Length", "0"}},
         ""},
        {"no body after 204",
         "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n",
         false,
         204,
         {{"Content-Length", "9"}},
         ""},
        {"no body after 304", "HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, {}, ""},
        {"line without a colon passed over",
         "HTTP/1.1 200 OK\r\nnocolon\r\nContent-Length: 1\r\n\r\nx",
         false,
         200,
         {{"Content-Length", "1"}},
         "x"},
        {"folded value",
         "HTTP/1.1 302 Found\r\nLocation: /a\r\n  /b\r\nContent-Length: 0\r\n\r\n",
         false,
         302,
         {{"Location", "/a /b"}, {"Content-Length", "0"}},
         ""},
    };
    for (const auto &c : cases) {
        // Byte by byte puts a split inside every line end, chunk size and field, so the parser has
        // to carry its state from one feed to the next.
        for (const bool oneByteAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneByteAtATime ? ", byte by byte" : ", whole"));
            const HttpResponseParser parser = parsed(c.bytes, oneByteAtATime, c.needsClose);
            // Ends the whole test on failure, later rows included, since the checks below make
            // sense only for a finished reply.
            ASSERT_TRUE(parser.complete());
            EXPECT_EQ(parser.status(), c.status);
            EXPECT_EQ(parser.headers(), c.headers);
            EXPECT_EQ(parser.body(), c.body);
        }
    }
}

TEST(HttpResponseParser, FailsOnBrokenRepliesAndOverLimits)
{
    // The host in these messages is the name that parsed gives the constructor.
    const std::string malformedStatus = "Malformed status line in the reply from store.example";
    const std::string malformedHeader = "Malformed header in the reply from store.example";
    const std::string malformedChunk = "Malformed chunked body in the reply from store.example";
    // The number is the limit from smallBody, not the size of the reply.
    const std::string tooLarge = "The reply from store.example is larger than 16 bytes";
    const std::string closedEarly = "Connection closed";
    const struct {
        const char *name;
        std::string_view bytes;
        // Announced sizes are enough to fail: Content-Length: 17 is refused before any body byte,
        // and chunks of 9 and 8 add up to 17 before the second one's data arrives. The size
        // ffffffffffffffff counts as malformed, not as too large.
        std::string failure;
    } cases[] = {
        {"code below 100", "HTTP/1.1 099 Low\r\n\r\n", malformedStatus},
        {"letters for a code", "HTTP/1.1 2x0 OK\r\n\r\n", malformedStatus},
        {"no code", "HTTP/1.1 OK\r\n\r\n", malformedStatus},
        {"four digits", "HTTP/1.1 2000 OK\r\n\r\n", malformedStatus},
        {"not HTTP", "hello there\r\n\r\n{}", malformedStatus},
        {"empty field name", "HTTP/1.1 200 OK\r\n: 1\r\n\r\n", malformedHeader},
        {"blank before the colon", "HTTP/1.1 200 OK\r\nX-A : 1\r\n\r\n", malformedHeader},
        {"fold without a field", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", malformedHeader},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nx", malformedHeader},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx", malformedHeader},
        {"lengths that differ",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", malformedHeader},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         malformedChunk},
        {"chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", malformedChunk},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", tooLarge},
        {"chunk over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n8\r\n", tooLarge},
        {"huge chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
         malformedChunk},
        {"body until the close over the limit", "HTTP/1.1 200 OK\r\n\r\n12345678901234567",
         tooLarge},
        {"closed without a reply", "", closedEarly},
        {"closed inside the status line", "HTTP/1.1 20", closedEarly},
        {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}", closedEarly},
        {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
         closedEarly},
        {"closed before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", closedEarly},
    };
    for (const auto &c : cases) {
        for (const bool oneByteAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneByteAtATime ? ", byte by byte" : ", whole"));
            try {
                // Each row ends with a close, so a reply that only stops short fails there. The
                // malformed and oversized ones have to fail earlier, or they would report the
                // close instead.
                parsed(c.bytes, oneByteAtATime, true);
                ADD_FAILURE() << "no failure";
            } catch (const GeneralFailure &e) {
                EXPECT_EQ(e.what(), c.failure);
            }
        }
    }
}

// The header blocks of a reply, interim ones and trailers included, hold 64 KiB in all; an
// endless one fails as soon as it passes that, whatever else keeps arriving.
TEST(HttpResponseParser, BoundsTheHeaderBlocks)
{
    // These are the defaults that the {} arguments below select too.
    const std::size_t limit = HttpResponseParser::Limits{}.maxHeadBytes;
    ASSERT_EQ(limit, 64U * 1024);
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string end = "\r\n";
    const auto withField = [&](std::size_t headSize) {
        const std::size_t value =
            headSize - status.size() - end.size() - std::string("X: \r\n").size();
        return status + "X: " + std::string(value, 'a') + "\r\n" + end;
    };
    for (const bool oneByteAtATime : {false, true}) {
        SCOPED_TRACE(oneByteAtATime ? "byte by byte" : "whole");
        // The reply names no length, so the close completes it with an empty body.
        EXPECT_TRUE(parsed(withField(limit), oneByteAtATime, true, {}).complete());
        EXPECT_THROW(parsed(withField(limit + 1), oneByteAtATime, true, {}), GeneralFailure);
        // Interim replies draw on the same allowance. This one takes 25 bytes, so the block after
        // it, 65512 bytes long, would fit alone but brings the sum to 65537.
        const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        EXPECT_THROW(
            parsed(interim + withField(limit - interim.size() + 1), oneByteAtATime, true, {}),
            GeneralFailure);
    }
    // The trailer counts as well: its value alone is as long as the limit, and the header block
    // before it comes on top.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
    EXPECT_THROW(parsed(chunked + "T: " + std::string(limit, 'a') + "\r\n\r\n", false, true, {}),
                 GeneralFailure);

    HttpResponseParser endless("store.example", {});
    endless.feed("HTTP/1.1 200 OK\r\nX-Endless: ");
    const std::string piece(4096, 'a');
    std::size_t fed = 0;
    try {
        // Ends at 1 MiB, so a parser without a bound fails the test instead of running on.
        for (; fed < 1024 * 1024; fed += piece.size()) {
            endless.feed(piece);
        }
        ADD_FAILURE() << "an endless header was taken";
    } catch (const GeneralFailure &e) {
        EXPECT_EQ(std::string(e.what()),
                  "The reply header from store.example is larger than 65536 bytes");
        // A throwing feed skips the increment, so fed counts only the pieces taken before it. The
        // opening has 28 bytes; 15 pieces make 61468, and the 16th passes 65536 with fed still at
        // 61440.
        EXPECT_LE(fed, limit);
    }
}

} // namespace
} // namespace moltiva
