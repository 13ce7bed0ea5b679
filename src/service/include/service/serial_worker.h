// A thread that runs jobs one after another and can be left behind.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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

} // namespace moltiva
