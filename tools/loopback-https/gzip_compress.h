// gzip compression for the bodies the loopback server sends gzipped.
#pragma once

#include <QByteArray>

namespace moltiva::loopback {

// `data` in the gzip format (RFC 1952), as a server sends it with Content-Encoding: gzip.
QByteArray gzipCompress(const QByteArray &data);

} // namespace moltiva::loopback
