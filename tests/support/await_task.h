#pragma once

#include <chrono>
#include <exception>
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

template <typename T> struct AwaitState {
    TaskOutcome<T> outcome;
    QPointer<QEventLoop> loop;
};

// Awaits inside a coroutine, so a throwing task hands over its exception instead of hanging.
// The state is shared: a task that outlives the deadline still has somewhere to write.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        state->outcome.value = co_await std::move(task);
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->outcome.finished = true;
    if (state->loop) {
        state->loop->quit();
    }
}

} // namespace detail

// Runs a nested event loop until the task ends or the deadline passes, then deletes what the
// task left to deleteLater.
template <typename T>
TaskOutcome<T> awaitTask(QCoro::Task<T> task,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    QEventLoop loop;
    auto state = std::make_shared<detail::AwaitState<T>>();
    state->loop = &loop;
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    detail::settle(std::move(task), state);
    if (!state->outcome.finished) {
        loop.exec();
    }
    state->loop = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return state->outcome;
}

namespace detail {

inline QCoro::Task<bool> completed(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// A task without a value: `value` holds true once it has finished without an exception.
inline TaskOutcome<bool> awaitTask(QCoro::Task<void> task,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    return awaitTask(detail::completed(std::move(task)), deadline);
}

} // namespace moltiva::testing
