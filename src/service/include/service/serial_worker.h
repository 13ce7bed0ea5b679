// A thread that runs jobs one after another and can be left behind.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace moltiva {

// Runs jobs one after another, in the order they were posted, on a thread of its own, started
// with the first job. Unlike a thread pool, whose destruction waits for its work without
// limit, it can be left behind: destroying it while a job runs does not wait, and the job
// finishes alone, with the jobs queued behind it, before the thread ends. Jobs therefore hold
// what they use themselves and never refer to the worker's owner. Destroying an idle worker
// ends its thread.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // The job must not throw.
    void post(std::function<void()> job);

    // Waits until every job posted so far has run, at most `deadline`; true when they have.
    [[nodiscard]] bool waitUntilIdle(std::chrono::milliseconds deadline);

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

// What a job posted with resultOn came to: its value, or the exception it threw.
template <typename Value> struct JobOutcome {
    std::optional<Value> value;
    std::exception_ptr exception;
};

// Runs `work` on `worker`; `work` holds what it uses, as the worker may outlive the caller. A
// plain function, not a coroutine: the job is posted before the caller's next suspension.
template <typename Work>
QFuture<JobOutcome<std::invoke_result_t<Work>>> resultOn(SerialWorker &worker, Work work)
{
    using Outcome = JobOutcome<std::invoke_result_t<Work>>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    worker.post([promise, work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.exception = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return future;
}

// Awaits a job's outcome on the awaiting coroutine's thread: its value, or what it threw.
template <typename Value> QCoro::Task<Value> valueOf(QFuture<JobOutcome<Value>> job)
{
    JobOutcome<Value> outcome = co_await job;
    if (outcome.exception) {
        std::rethrow_exception(outcome.exception);
    }
    co_return std::move(*outcome.value);
}

} // namespace moltiva
