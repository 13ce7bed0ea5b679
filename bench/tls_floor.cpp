// What the status lookup cannot avoid after the first frame: loading the TLS library, then one
// HTTPS request to the loopback store through the program's own exchange. Prints
//   tls_load_ms=... request_ms=...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include "app/detached.h"
#include "app/http_exchange.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The parameters are taken by value because the coroutine frame must own them across the co_await;
// exitCode points into main, which stays in exec() until run quits.
QCoro::Task<void> measure(QUrl url, QByteArray caPem, int *exitCode)
{
    auto start = Clock::now();
    // The first TLS query makes Qt load the library, so it is timed before anything else touches
    // TLS. Returning here leaves the exit code at 1.
    if (!QSslSocket::supportsSsl()) {
        std::fprintf(stderr, "tls_floor: no TLS\n");
        co_return;
    }
    const double loadMs = millisecondsSince(start);
    moltiva::Transfers transfers;
    const moltiva::HttpExchange exchange(transfers, {.extraCaPem = caPem});
    start = Clock::now();
    const moltiva::HttpReply reply = co_await exchange.get(url);
    const double requestMs = millisecondsSince(start);
    std::printf("tls_load_ms=%.1f request_ms=%.1f status=%d\n", loadMs, requestMs, reply.status);
    *exitCode = 0;
}

QCoro::Task<void> run(QUrl url, QByteArray caPem, int *exitCode)
{
    // A std::exception from the request is reported here, so control still reaches quit() and
    // main's exec() returns.
    try {
        co_await measure(std::move(url), std::move(caPem), exitCode);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tls_floor: %s\n", e.what());
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tls_floor URL CA_PEM_FILE\n");
        return 2;
    }
    QFile ca(QString::fromLocal8Bit(argv[2]));
    if (!ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tls_floor: cannot read %s\n", argv[2]);
        return 2;
    }
    int exitCode = 1;
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QByteArray caPem = ca.readAll();
    // The zero timer starts the work from inside the event loop. Without TLS, run finishes without
    // suspending, and a quit() made before exec() would be lost, leaving the loop running. The
    // captured locals outlive the work because main waits in exec().
    QTimer::singleShot(0, [&] { moltiva::runDetached(run(url, caPem, &exitCode)); });
    QCoreApplication::exec();
    return exitCode;
}
