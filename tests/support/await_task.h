// Awaiting coroutine tasks from a test: with a deadline, without hanging on a task that throws.
#pragma once

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTask>

namespace moltiva::testing {

// How a task ended: with a value, with an exception, or not before the deadline.
template <typename T> struct TaskOutcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {

// The tasks of a group still running, and the loop that waits for them.
struct GroupState {
    int pending = 0;
    QPointer<QEventLoop> loop;

    void finished()
    {
        if (--pending == 0 && loop) {
            loop->quit();
        }
    }
};

// Awaits inside a coroutine, so a throwing task hands over its exception instead of hanging.
// The state is shared: a task that outlives the deadline still has somewhere to write.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome,
                         std::shared_ptr<GroupState> group)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    group->finished();
}

inline QCoro::Task<bool> completed(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Tasks started together and awaited together, under one deadline.
class TaskGroup {
public:
    template <typename T> std::shared_ptr<const TaskOutcome<T>> add(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<TaskOutcome<T>>();
        ++state_->pending;
        detail::settle(std::move(task), outcome, state_);
        return outcome;
    }

    // A task without a value: `value` holds true once it has finished without an exception.
    std::shared_ptr<const TaskOutcome<bool>> add(QCoro::Task<void> task)
    {
        return add(detail::completed(std::move(task)));
    }

    // Runs a nested event loop until every task added has ended or the deadline passes, then
    // deletes what the tasks left to deleteLater.
    void wait(std::chrono::milliseconds deadline)
    {
        QEventLoop loop;
        state_->loop = &loop;
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        if (state_->pending > 0) {
            loop.exec();
        }
        state_->loop = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    std::shared_ptr<detail::GroupState> state_ = std::make_shared<detail::GroupState>();
};

// One task, awaited until it ends or the deadline passes.
template <typename T>
TaskOutcome<T> awaitTask(QCoro::Task<T> task,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    TaskGroup group;
    const auto outcome = group.add(std::move(task));
    group.wait(deadline);
    return *outcome;
}

inline TaskOutcome<bool> awaitTask(QCoro::Task<void> task,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    return awaitTask(detail::completed(std::move(task)), deadline);
}

// Awaits a task with a deadline and hands back its value; its exception is rethrown here.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    auto outcome = awaitTask(std::move(task), deadline);
    if (!outcome.finished) {
        // A coroutine still waiting cannot be dropped safely.
        std::cerr << "A task did not finish before its deadline\n";
        std::abort();
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    return std::move(*outcome.value);
}

} // namespace moltiva::testing
