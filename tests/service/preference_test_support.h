// Helpers of the preference tests: a fixed locator, reading and writing files whole.
#pragma once

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "await_task.h"
#include "console_capture.h"
#include "service/preference_store.h"

namespace moltiva::testing {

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

// What the preference file held each time the store asked where it is: before its load and
// before each save. One more save after the others shows the last state written, so the list
// holds every state that a save left in the file, in order (no value: no file yet).
class FileStates {
public:
    [[nodiscard]] std::vector<std::optional<std::string>> seen() const
    {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

    // The locator of `file`, creating its folder, noting the file's content at each call.
    static PreferenceLocator locator(std::filesystem::path file,
                                     const std::shared_ptr<FileStates> &states)
    {
        return [file = std::move(file), states]() -> std::optional<std::filesystem::path> {
            std::filesystem::create_directories(file.parent_path());
            const std::lock_guard lock(states->mutex_);
            states->seen_.push_back(readBytes(file));
            return file;
        };
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> seen_;
};

inline void writeBytes(const std::filesystem::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace moltiva::testing
