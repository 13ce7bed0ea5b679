#pragma once

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "app/preference_store.h"

namespace moltiva::testing {

template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, TaskOutcome<T> *outcome, QEventLoop *loop)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

// Awaits a task inside a coroutine driven by a nested event loop with a deadline, so a task
// that throws cannot hang the test; its exception is rethrown here.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    TaskOutcome<T> outcome;
    QEventLoop loop;
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    QCoro::Task<void> settling = settle(std::move(task), &outcome, &loop);
    if (!outcome.done) {
        loop.exec();
    }
    if (!outcome.done) {
        // A coroutine still waiting cannot be dropped safely.
        std::cerr << "A task did not finish before its deadline\n";
        std::abort();
    }
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    return std::move(*outcome.value);
}

// Captures what is written to std::cout (where console lines go) while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;
    [[nodiscard]] std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf *previous_;
};

inline PreferenceLocator fixedLocator(std::filesystem::path file)
{
    return [file]() -> std::optional<std::filesystem::path> { return file; };
}

inline std::optional<std::string> readBytes(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace moltiva::testing
