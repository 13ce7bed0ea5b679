// Child processes for the Windows tests, and the folder their probes are in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace moltiva::testing {

// A child process for the Windows tests. Its standard output is a pipe that the test reads,
// or nothing at all (no standard handles, no console). A child still running when this ends
// is terminated.
class ChildProcess {
public:
    enum class Output { Pipe, None };

    ChildProcess(const std::filesystem::path &executable,
                 const std::vector<std::filesystem::path> &arguments, Output output);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Reads until the child closes its output.
    [[nodiscard]] std::string readAll();
    // Reads until `count` more line ends have arrived; false when the output ends first.
    [[nodiscard]] bool readLines(int count);

    void terminate();
    // The exit code, or no value when the child is still running after `deadlineMs`.
    [[nodiscard]] std::optional<DWORD> waitForExit(DWORD deadlineMs);

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
};

// Runs a child to its end and returns its exit code and output (line ends as "\n").
struct ChildResult {
    DWORD exitCode = 0;
    std::string output;
};
[[nodiscard]] ChildResult runChild(const std::filesystem::path &executable,
                                   const std::vector<std::filesystem::path> &arguments = {});

// The folder that holds this test executable and the probes built beside it.
[[nodiscard]] std::filesystem::path executableFolder();

} // namespace moltiva::testing
