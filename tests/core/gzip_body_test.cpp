// The gzip body decoder: whole members decode, anything cut short, corrupt or too large fails.
#include "core/gzip_body.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#define ZLIB_CONST
#include <zlib.h>

#include "core/errors.h"

namespace moltiva {
namespace {

// Compresses texts in memory with zlib and hands the bytes to gunzipBody, which returns the
// decoded text or throws GeneralFailure. The tests cut, flip, extend or oversize a good stream, so
// each failure has one known cause.
constexpr int zlibWindowBits = MAX_WBITS;
// Adding 16 makes deflateInit2 write a gzip header and trailer in place of the zlib ones; the
// window size stays the same.
constexpr int gzipWindowBits = MAX_WBITS + 16;

// `plain` compressed by zlib in one go, in the format the window bits choose.
std::string compressed(const std::string &plain, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the most the output can take, so one deflate call with Z_FINISH is enough
    // and no loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())), '\0');
    stream.next_in = reinterpret_cast<const Bytef *>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Runs before the result is checked, so the throw below does not leave zlib's state allocated.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

// `plain` as one gzip member, as a server sends it with Content-Encoding: gzip.
std::string gzipped(const std::string &plain)
{
    return compressed(plain, gzipWindowBits);
}

constexpr std::size_t limit = 1024 * 1024;

TEST(GzipBody, DecodesWholeMembers)
{
    const std::string json = R"({"firstActivation": 5, "brand": "Acm\u00e9"})";
    EXPECT_EQ(gunzipBody(gzipped(json), limit), json);
    EXPECT_EQ(gunzipBody(gzipped(""), limit), "");
    // Members in a row decode to their contents in a row.
    EXPECT_EQ(gunzipBody(gzipped("{\"a\":") + gzipped("1}"), limit), "{\"a\":1}");
    // The limit is inclusive: exactly 1048576 decoded bytes still pass.
    EXPECT_EQ(gunzipBody(gzipped(std::string(limit, 'x')), limit).size(), limit);
}

TEST(GzipBody, AStreamCutShortAnywhereFails)
{
    const std::string whole = gzipped(R"({"firstActivation": 1700000000000, "active": 1})");
    // Cut 0 is an empty body, and the last cut lacks only the final trailer byte, so data that
    // decodes fully still fails without its whole trailer.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_THROW((void)gunzipBody(whole.substr(0, cut), limit), GeneralFailure) << cut;
    }
}

TEST(GzipBody, CorruptStreamsFail)
{
    const std::string whole = gzipped(R"({"firstActivation": 1700000000000, "active": 1})");
    const auto flipped = [&whole](std::size_t at) {
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // A gzip member ends in eight bytes, the CRC-32 and then the length, low byte first. So size -
    // 8 hits the CRC and size - 1 the high byte of the length.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"CRC-32", flipped(whole.size() - 8)},
        {"length", flipped(whole.size() - 1)},
        {"deflate data", flipped(whole.size() / 2)},
        {"magic", flipped(0)},
        {"garbage after the member", whole + "garbage"},
        {"zlib format", compressed("{}", zlibWindowBits)},
        {"plain text", "{\"firstActivation\": 5}"},
    };
    for (const auto &c : cases) {
        EXPECT_THROW((void)gunzipBody(c.bytes, limit), GeneralFailure) << c.name;
    }
}

TEST(GzipBody, DecodingStopsPastTheLimit)
{
    // Ten million zero bytes compress to far less than the limit, so only the decoded size can
    // trip it.
    try {
        (void)gunzipBody(gzipped(std::string(10 * 1000 * 1000, '\0')), limit);
        ADD_FAILURE() << "a 10 MB body decoded";
    } catch (const GeneralFailure &e) {
        EXPECT_NE(std::string(e.what()).find("is larger than 1048576 bytes"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW((void)gunzipBody(gzipped(std::string(101, 'x')), 100), GeneralFailure);
}

} // namespace
} // namespace moltiva
