// The serial worker's job queue and the thread that runs it.
#include "service/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace moltiva {

// Runs posted jobs one at a time, in the order posted, on a thread that the first post starts. The
// worker and its thread share this queue, and its mutex guards every field. One condition variable
// serves both directions: it tells the thread of new jobs or closing, and waiters that a job has
// ended. Destroying the worker never waits for a job.
struct SerialWorker::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    // True while a job taken from the deque still runs; an empty deque alone does not mean idle.
    bool busy = false;
    bool closing = false;

    // The thread's whole life. It holds the queue, so the queue outlives a worker left behind.
    static void run(const std::shared_ptr<Queue> &queue)
    {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->changed.wait(lock, [&] { return !queue->jobs.empty() || queue->closing; });
            // Closing ends the thread only once the deque is empty, so jobs already queued still
            // run if the process lives long enough.
            if (queue->jobs.empty()) {
                return;
            }
            std::function<void()> job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            queue->busy = true;
            lock.unlock();
            job();
            // What the job captured is destroyed here, outside the lock and before the worker
            // counts as idle.
            job = nullptr;
            lock.lock();
            queue->busy = false;
            queue->changed.notify_all();
        }
    }
};

SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()) {}

SerialWorker::~SerialWorker()
{
    bool idle = false;
    {
        const std::scoped_lock lock(queue_->mutex);
        queue_->closing = true;
        idle = queue_->jobs.empty() && !queue_->busy;
        queue_->changed.notify_all();
    }
    if (!thread_.joinable()) {
        return;
    }
    // An idle thread has only to wake and return, so joining is short; a busy one is left to
    // itself.
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void SerialWorker::post(std::function<void()> job)
{
    const std::scoped_lock lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    if (!thread_.joinable()) {
        thread_ = std::thread([queue = queue_] { Queue::run(queue); });
    }
    queue_->changed.notify_all();
}

bool SerialWorker::waitUntilIdle(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(queue_->mutex);
    return queue_->changed.wait_for(lock, deadline,
                                    [&] { return queue_->jobs.empty() && !queue_->busy; });
}

} // namespace moltiva
