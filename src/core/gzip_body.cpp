// Decoding reply bodies sent with Content-Encoding: gzip, checked to the last byte.
#include "core/gzip_body.h"

#include <array>
#include <limits>
#include <memory>

#define ZLIB_CONST
#include <zlib.h>

#include "core/errors.h"

namespace moltiva {
namespace {

// zlib's window bits for a gzip wrapper (and no other) around the deflate data.
constexpr int gzipWindowBits = MAX_WBITS + 16;

struct InflateEnd {
    void operator()(z_stream *stream) const { inflateEnd(stream); }
};

[[noreturn]] void fail(const std::string &what)
{
    throw GeneralFailure("The gzip-encoded body " + what);
}

} // namespace

std::string gunzipBody(std::string_view compressed, std::size_t limit)
{
    if (compressed.size() > std::numeric_limits<uInt>::max()) {
        fail("is too large to decode");
    }
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) {
        fail("cannot be decoded: the decoder does not start");
    }
    const std::unique_ptr<z_stream, InflateEnd> decoder(&stream);
    stream.next_in = reinterpret_cast<const Bytef *>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());

    std::string body;
    std::array<Bytef, 16 * 1024> chunk{};
    for (;;) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        body.append(reinterpret_cast<const char *>(chunk.data()), chunk.size() - stream.avail_out);
        if (body.size() > limit) {
            fail("is larger than " + std::to_string(limit) + " bytes once decoded");
        }
        if (result == Z_STREAM_END) {
            // The member's CRC-32 and length matched. Another member may follow.
            if (stream.avail_in == 0) {
                return body;
            }
            inflateReset(&stream);
        } else if (result == Z_BUF_ERROR) {
            // Fresh output space every turn: only missing input stops the decoder here.
            fail("ends before its gzip stream does");
        } else if (result != Z_OK) {
            fail(std::string("is corrupt: ") + (stream.msg != nullptr ? stream.msg : "no detail"));
        }
    }
}

} // namespace moltiva
