// The TLS stack and the store's CA certificates, loaded on a worker thread ahead of need.
#include "app/tls_preload.h"

#include <memory>

#include <QCoreApplication>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>

namespace moltiva {
namespace {

struct Parsed {
    QByteArray pem;
    QFuture<QList<QSslCertificate>> certificates;
};

Parsed &lastParsed()
{
    static Parsed last;
    return last;
}

// Certificates belong to the TLS backend, which goes with the application object: they must
// not outlive it in a static.
void forgetParsed()
{
    lastParsed() = {};
}

// The toolkit guards the loading of its TLS backend and of the TLS library with locks of its
// own and hands the backend's object to the application's thread, so the first of these
// calls may come from any thread; later calls, from any thread, meet the loaded stack.
QList<QSslCertificate> loadTlsAndParse(const QByteArray &pem)
{
    (void)QSslSocket::supportsSsl();
    // The backend's ciphers and curves, which every first connection otherwise reads.
    (void)QSslConfiguration::defaultConfiguration();
    return QSslCertificate::fromData(pem, QSsl::Pem);
}

} // namespace

QFuture<QList<QSslCertificate>> parsedCaCertificates(const QByteArray &pem)
{
    Parsed &last = lastParsed();
    if (last.certificates.isValid() && last.pem == pem) {
        return last.certificates;
    }
    if (!last.certificates.isValid()) {
        qAddPostRoutine(forgetParsed);
    }
    auto promise = std::make_shared<QPromise<QList<QSslCertificate>>>();
    last = {.pem = pem, .certificates = promise->future()};
    promise->start();
    QThreadPool::globalInstance()->start([promise, pem] {
        promise->addResult(loadTlsAndParse(pem));
        promise->finish();
    });
    return last.certificates;
}

void startTlsPreload(const QByteArray &pem)
{
    (void)parsedCaCertificates(pem);
}

} // namespace moltiva
