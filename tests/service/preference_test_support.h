// Helpers of the preference tests: a fixed locator, reading and writing files whole.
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

inline void writeBytes(const std::filesystem::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace moltiva::testing
