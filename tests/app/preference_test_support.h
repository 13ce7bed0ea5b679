/*
 * Lets a plain test body run coroutines and look at files on disk. The awaiting helper turns a
 * task into a value, a rethrown exception or, past the deadline, an abort of the whole test
 * program. The others tie a preference locator to one path and read or write raw bytes, so a test
 * can lay out a file beforehand and compare it afterwards byte for byte.
 */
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
#include "await_task.h"
#include "console_capture.h"

namespace moltiva::testing {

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

// The lambda keeps its own copy of the path, so the locator does not depend on the argument's
// lifetime.
inline PreferenceLocator fixedLocator(std::filesystem::path file)
{
    return [file]() -> std::optional<std::filesystem::path> { return file; };
}

// A file that cannot be opened gives nullopt, an empty one an empty string; binary mode keeps line
// ends untouched on Windows.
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
