// gzip compression: the deflate data of Qt's qCompress in the gzip wrapper, without zlib.
#include "gzip_compress.h"

#include <array>
#include <cstdint>

namespace moltiva::loopback {
namespace {

std::uint32_t crc32(const QByteArray &data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char ch : data) {
        crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFFU] ^ (crc >> 8U);
    }
    return crc ^ 0xFFFFFFFFU;
}

void appendLittleEndian(QByteArray &out, std::uint32_t value)
{
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.append(static_cast<char>((value >> shift) & 0xFFU));
    }
}

} // namespace

QByteArray gzipCompress(const QByteArray &data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header, the raw deflate
    // data and a 4-byte Adler-32. gzip wraps the same deflate data differently, so no zlib
    // dependency is needed here.
    const QByteArray zlib = qCompress(data, 9);
    constexpr qsizetype lengthPrefix = 4;
    constexpr qsizetype zlibHeader = 2;
    constexpr qsizetype adlerTrailer = 4;
    // qCompress gives no stream at all for no data; one empty final block stands for it.
    const QByteArray deflate =
        data.isEmpty() ? QByteArray("\x03\x00", 2)
                       : zlib.mid(lengthPrefix + zlibHeader,
                                  zlib.size() - lengthPrefix - zlibHeader - adlerTrailer);

    // ID1 ID2 CM=deflate FLG=0 MTIME=0 XFL=0 OS=unknown
    QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    gz.append(deflate);
    appendLittleEndian(gz, crc32(data));
    appendLittleEndian(gz, static_cast<std::uint32_t>(data.size()));
    return gz;
}

} // namespace moltiva::loopback
