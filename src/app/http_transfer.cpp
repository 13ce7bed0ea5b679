// One GET on a worker thread: the thread, the code that runs there and the end of the program.
#include "app/http_transfer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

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

// A transfer started before its request: what it was started with, where its request goes,
// and how it ends.
struct Ahead {
    explicit Ahead(TransferSettings origin) : settings(std::move(origin)) {}

    const TransferSettings settings;
    RequestGate gate;
    QFuture<TransferResult> result;
};

// The transfer made ahead that no transfer has taken yet.
std::mutex aheadMutex;
std::shared_ptr<Ahead> waitingAhead;

std::shared_ptr<Ahead> takeAhead()
{
    const std::lock_guard lock(aheadMutex);
    return std::exchange(waitingAhead, nullptr);
}

// Connects to the application's end once there is an application: a transfer made ahead may
// start before it exists.
void watchForQuit()
{
    static std::once_flag watching;
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    std::call_once(watching, [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            quitting.store(true);
            if (const auto ahead = takeAhead()) {
                ahead->gate.close();
            }
        });
    });
}

// Whether a request may go on the connection made for `ahead`.
bool sameConnection(const TransferSettings &ahead, const TransferSettings &request)
{
    return ahead.url.scheme() == request.url.scheme() && ahead.url.host() == request.url.host() &&
           ahead.url.port() == request.url.port() && ahead.trust == request.trust &&
           ahead.extraCaPem == request.extraCaPem && ahead.resolve == request.resolve &&
           ahead.maxHeadBytes == request.maxHeadBytes &&
           ahead.maxBodyBytes == request.maxBodyBytes && ahead.inactivity == request.inactivity;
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

// Runs the transfer on a worker thread; with `ahead`, as one made ahead of its request.
QFuture<TransferResult> started(std::shared_ptr<const TransferSettings> settings,
                                std::shared_ptr<Ahead> ahead)
{
    auto promise = std::make_shared<QPromise<TransferResult>>();
    QFuture<TransferResult> future = promise->future();
    promise->start();
    workers().start([promise, settings = std::move(settings), ahead = std::move(ahead)] {
        const TransferCode &code = transferCode();
        TransferResult result =
            code.perform != nullptr
                ? code.perform(*settings, quitting, ahead ? &ahead->gate : nullptr)
                : TransferResult{
                      .reply = std::nullopt, .failure = code.failure, .untrustedPeer = false};
        if (ahead) {
            ahead->gate.close();
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}

} // namespace

QCoro::Task<TransferResult> transfer(TransferSettings settings)
{
    watchForQuit();
    if (const std::shared_ptr<Ahead> ahead = takeAhead()) {
        if (sameConnection(ahead->settings, settings) && ahead->gate.give(settings)) {
            co_return co_await ahead->result;
        }
        ahead->gate.close();
    }
    co_return co_await started(std::make_shared<const TransferSettings>(std::move(settings)),
                               nullptr);
}

void transferAhead(TransferSettings settings)
{
    // Made before the application object, the transfer is tied to its end by the next call.
    watchForQuit();
    {
        const std::lock_guard lock(aheadMutex);
        if (waitingAhead && sameConnection(waitingAhead->settings, settings)) {
            return;
        }
    }
    auto ahead = std::make_shared<Ahead>(std::move(settings));
    ahead->result =
        started(std::shared_ptr<const TransferSettings>(ahead, &ahead->settings), ahead);
    std::shared_ptr<Ahead> replaced;
    {
        const std::lock_guard lock(aheadMutex);
        replaced = std::exchange(waitingAhead, ahead);
    }
    if (replaced) {
        replaced->gate.close();
    }
}

} // namespace moltiva
