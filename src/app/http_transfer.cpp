// One GET on a worker thread: the thread, the code that runs there and the end of the program.
#include "app/http_transfer.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>

#include "app/transfer_code.h"

namespace moltiva {
namespace {

// Set once the event loop has quit: a transfer still running then ends within one wait, so
// the program's exit never waits on the store.
std::atomic<bool> quitting{false};

void watchForQuit()
{
    static const bool watching = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { quitting.store(true); });
        return true;
    }();
    static_cast<void>(watching);
}

// The transfers' own threads: a transfer waiting on a silent peer holds one for up to its
// time limits, which must not hold up other work in the application's shared pool.
QThreadPool &workers()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(8);
        return true;
    }();
    static_cast<void>(sized);
    return pool;
}

} // namespace

QCoro::Task<TransferResult> transfer(TransferSettings settings)
{
    watchForQuit();
    auto promise = std::make_shared<QPromise<TransferResult>>();
    QFuture<TransferResult> future = promise->future();
    promise->start();
    workers().start([promise, settings = std::move(settings)] {
        const TransferCode &code = transferCode();
        promise->addResult(code.perform != nullptr ? code.perform(settings, quitting)
                                                   : TransferResult{.reply = std::nullopt,
                                                                    .failure = code.failure,
                                                                    .untrustedPeer = false});
        promise->finish();
    });
    co_return co_await future;
}

} // namespace moltiva
