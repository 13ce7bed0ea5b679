// The TLS stack and the store's CA certificates, loaded on a worker thread ahead of need.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSslCertificate>

namespace moltiva {

// Starts loading, on a worker thread, what the first TLS connection needs: the toolkit's TLS
// backend with the TLS library and its default configuration, and the certificates of `pem`
// parsed. It returns at once, so that the loading overlaps the window's creation and first
// paint. It only warms what a connection would load on first use: the connection makes the
// same calls later and meets their results, failures included, exactly as without it. Call it
// from the application's thread once the application object exists.
void startTlsPreload(const QByteArray &pem);

// The certificates in `pem` (PEM text; none when it holds none), parsed on a worker thread
// once for the text last asked for, by startTlsPreload or here: a request meets what an
// earlier start has done or is still doing and waits only for the rest. From the application's
// thread only.
QFuture<QList<QSslCertificate>> parsedCaCertificates(const QByteArray &pem);

} // namespace moltiva
