// The transfers' threads, the connection made ahead, and how they all end.
#include "transfer/transfers.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

#include "content_coding.h"
#include "curl_transfer.h"
#include "libcurl_start.h"
#include "transfer/exit_guard.h"

namespace moltiva {
namespace {

using Clock = std::chrono::steady_clock;

TransferResult failed(std::string text)
{
    TransferResult result;
    result.failure = std::move(text);
    return result;
}

// A transfer started before its request: what it was started with, where its request goes,
// and how it ends.
struct AheadTransfer {
    explicit AheadTransfer(TransferSettings origin) : settings(std::move(origin)) {}

    const TransferSettings settings;
    RequestGate gate;
    QFuture<TransferResult> result;
};

// Whether a request may go on the connection made for `ahead`.
bool sameConnection(const TransferSettings &ahead, const TransferSettings &request)
{
    return ahead.url.scheme() == request.url.scheme() && ahead.url.host() == request.url.host() &&
           ahead.url.port() == request.url.port() && ahead.trust == request.trust &&
           ahead.extraCaPem == request.extraCaPem && ahead.resolve == request.resolve &&
           ahead.proxies == request.proxies && ahead.bodyPaceWindow == request.bodyPaceWindow &&
           ahead.slowestBody == request.slowestBody && ahead.maxHeadBytes == request.maxHeadBytes &&
           ahead.maxBodyBytes == request.maxBodyBytes && ahead.inactivity == request.inactivity;
}

// The transfer itself, on its thread. Whatever reaches this edge becomes the transfer's
// failure: an allocation failing, or a libcurl that lacks what the transfer needs.
TransferResult performGuarded(const TransferSettings &settings,
                              const std::shared_ptr<TransferControl> &control, RequestGate *gate)
{
    try {
        TransferResult result = performTransfer(settings, control, gate);
        if (result.reply) {
            undoContentCoding(*result.reply, settings.url.host().toStdString(),
                              settings.maxBodyBytes);
        }
        return result;
    } catch (const std::bad_alloc &) {
        return failed("Not enough memory for the request to " + settings.url.host().toStdString());
    } catch (const std::exception &e) {
        return failed(e.what());
    }
}

QFuture<TransferResult> readyFailure(std::string text)
{
    QPromise<TransferResult> promise;
    QFuture<TransferResult> future = promise.future();
    promise.start();
    promise.addResult(failed(std::move(text)));
    promise.finish();
    return future;
}

} // namespace

struct Transfers::Shared : std::enable_shared_from_this<Shared> {
    // One thread a transfer; `done` once it no longer touches anything but its own exit.
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    const std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
    // libcurl's start: every transfer's thread waits for it before its transfer.
    std::shared_future<std::optional<std::string>> libraryStart;
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Worker> workers;                   // guarded by mutex
    std::shared_ptr<AheadTransfer> waitingAhead; // the one no transfer has taken; guarded
    bool ended = false;                          // guarded

    std::shared_ptr<AheadTransfer> takeAhead()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(waitingAhead, nullptr);
    }

    // Runs the transfer on a thread of its own; with `ahead`, as one made ahead of its request.
    // The thread gets settings of its own, which share nothing with the caller's.
    QFuture<TransferResult> start(const TransferSettings &request,
                                  std::shared_ptr<AheadTransfer> ahead)
    {
        auto settings = std::make_shared<const TransferSettings>(request.unshared());
        const std::lock_guard lock(mutex);
        if (ended || control->stopping()) {
            return readyFailure("The program is ending");
        }
        joinDone();
        auto promise = std::make_shared<QPromise<TransferResult>>();
        QFuture<TransferResult> future = promise->future();
        promise->start();
        const auto worker = workers.emplace(workers.end());
        // The thread waits for the lock before it marks itself done, so it finds `thread` set.
        worker->thread = std::thread([shared = shared_from_this(), worker, promise,
                                      settings = std::move(settings), ahead = std::move(ahead)] {
            const std::optional<std::string> &notStarted = shared->libraryStart.get();
            TransferResult result = notStarted ? failed(*notStarted)
                                               : performGuarded(*settings, shared->control,
                                                                ahead ? &ahead->gate : nullptr);
            if (ahead) {
                ahead->gate.close();
            }
            promise->addResult(std::move(result));
            promise->finish();
            const std::lock_guard done(shared->mutex);
            worker->done = true;
            shared->changed.notify_all();
        });
        return future;
    }

    // Joins the threads whose transfers have ended; the caller holds the lock.
    void joinDone()
    {
        for (auto at = workers.begin(); at != workers.end();) {
            if (at->done && at->thread.joinable()) {
                at->thread.join();
                at = workers.erase(at);
            } else {
                ++at;
            }
        }
    }
};

Transfers::Transfers() : shared_(std::make_shared<Shared>())
{
    // On a thread of its own, so that the UI thread's way to the first frame never waits for
    // OpenSSL's start; the exit guard is registered again after it, as OpenSSL registers its
    // cleanup with atexit there.
    shared_->libraryStart = std::async(std::launch::async, [] {
                                auto failure = startTransferLibrary();
                                ExitGuard::rearm();
                                return failure;
                            }).share();
}

Transfers::~Transfers()
{
    static_cast<void>(end());
}

QCoro::Task<TransferResult> Transfers::transfer(TransferSettings settings, Reuse reuse) const
{
    return transferOn(shared_, std::move(settings), reuse);
}

QCoro::Task<TransferResult> Transfers::transferOn(std::shared_ptr<Shared> shared,
                                                  TransferSettings settings, Reuse reuse)
{
    if (reuse == Reuse::connectionMadeAhead) {
        if (const std::shared_ptr<AheadTransfer> ahead = shared->takeAhead()) {
            if (sameConnection(ahead->settings, settings) && ahead->gate.give(settings)) {
                TransferResult result = co_await ahead->result;
                if (!result.dropped || shared->control->stopping() ||
                    Clock::now() >= settings.deadline) {
                    co_return result;
                }
                // The peer closed or reset the connection before any byte of a reply (a store
                // or a middlebox may close a connection that waits idle): the request, safe to
                // send twice, goes once more on a connection of its own. A store that stays
                // silent has had its time limit, and a connection that never came up failed as
                // a new one would (the same name lookup, the same addresses): neither is tried
                // again.
            } else {
                ahead->gate.close();
            }
        }
    }
    co_return co_await shared->start(settings, nullptr);
}

void Transfers::transferAhead(TransferSettings settings)
{
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->waitingAhead && sameConnection(shared_->waitingAhead->settings, settings)) {
            return;
        }
    }
    auto ahead = std::make_shared<AheadTransfer>(std::move(settings));
    ahead->result = shared_->start(ahead->settings, ahead);
    std::shared_ptr<AheadTransfer> replaced;
    {
        const std::lock_guard lock(shared_->mutex);
        replaced = std::exchange(shared_->waitingAhead, ahead);
    }
    if (replaced) {
        replaced->gate.close();
    }
}

void Transfers::stop()
{
    shared_->control->stop();
    if (const auto ahead = shared_->takeAhead()) {
        ahead->gate.close();
    }
}

bool Transfers::end(std::chrono::milliseconds bound)
{
    stop();
    std::unique_lock lock(shared_->mutex);
    auto &workers = shared_->workers;
    const auto allDone = [&] {
        return std::all_of(workers.begin(), workers.end(),
                           [](const Shared::Worker &worker) { return worker.done; });
    };
    if (!shared_->ended) {
        shared_->ended = true;
        shared_->changed.wait_for(lock, bound, allDone);
        shared_->joinDone();
        // A thread still running holds the shared state itself; it is left to end on its own.
        for (Shared::Worker &worker : workers) {
            if (worker.thread.joinable()) {
                worker.thread.detach();
            }
        }
    }
    return allDone() && shared_->control->callsRunning() == 0;
}

} // namespace moltiva
