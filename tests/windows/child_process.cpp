// Starting, reading and ending child processes with the Win32 API.
#include "child_process.h"

#include <stdexcept>

#include "core/atomic_file.h"

namespace moltiva::testing {
namespace {

// Starts a child process, reads its output through an anonymous pipe and ends it no later than the
// destructor. runChild ties the steps together: it drains the pipe first and only then waits for
// the exit code, because a child blocked on a full pipe would never exit. Failure to create the
// pipe or the process throws with the Win32 error code.
[[noreturn]] void systemFailure(const std::string &what, DWORD error)
{
    throw std::runtime_error(what + " failed with error " + std::to_string(error));
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path &executable,
                           const std::vector<std::filesystem::path> &arguments, Output output)
{
    // The tests' arguments hold no quotation marks, so plain quoting is enough.
    std::wstring commandLine = L"\"" + executable.wstring() + L"\"";
    for (const auto &argument : arguments) {
        commandLine += L" \"" + argument.wstring() + L"\"";
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Either the pipe or no standard handles at all.
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE writeEnd = nullptr;
    DWORD flags = 0;
    if (output == Output::Pipe) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (CreatePipe(&output_, &writeEnd, &inheritable, 0) == 0) {
            systemFailure("CreatePipe", GetLastError());
        }
        // CreatePipe made both ends inheritable; the child should get only the write end.
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
    } else {
        flags = DETACHED_PROCESS;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // Handles are inherited only when there is a pipe to pass on.
    const BOOL started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr,
                                        output == Output::Pipe ? TRUE : FALSE, flags, nullptr,
                                        nullptr, &startup, &info);
    // Read before CloseHandle, which could overwrite the error.
    const DWORD startError = GetLastError();
    // While this process holds a write end, ReadFile never reports the end of the output, and
    // readAll would block after the child has exited.
    if (writeEnd != nullptr) {
        CloseHandle(writeEnd);
    }
    if (started == 0) {
        systemFailure("CreateProcessW of " + utf8Path(executable), startError);
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
}

ChildProcess::~ChildProcess()
{
    if (!waitForExit(0)) {
        terminate();
        (void)waitForExit(INFINITE);
    }
    if (output_ != nullptr) {
        CloseHandle(output_);
    }
    CloseHandle(process_);
}

std::string ChildProcess::readAll()
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // Once the last write end closes, ReadFile fails, which ends the loop normally.
    while (ReadFile(output_, buffer, sizeof(buffer), &got, nullptr) != 0 && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

bool ChildProcess::readLines(int count)
{
    char buffer[4096];
    while (count > 0) {
        DWORD got = 0;
        if (ReadFile(output_, buffer, sizeof(buffer), &got, nullptr) == 0 || got == 0) {
            return false;
        }
        // A chunk may hold more line ends than wanted: with count 2 and three line ends, count
        // becomes -1 and the loop stops. Bytes after the last wanted line are discarded, so a
        // later read does not return them.
        for (DWORD i = 0; i < got; ++i) {
            count -= buffer[i] == '\n' ? 1 : 0;
        }
    }
    return true;
}

void ChildProcess::terminate()
{
    // The 9 becomes the exit code that waitForExit reports.
    TerminateProcess(process_, 9);
}

std::optional<DWORD> ChildProcess::waitForExit(DWORD deadlineMs)
{
    if (WaitForSingleObject(process_, deadlineMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

ChildResult runChild(const std::filesystem::path &executable,
                     const std::vector<std::filesystem::path> &arguments)
{
    constexpr DWORD deadlineMs = 30000;
    ChildProcess child(executable, arguments, ChildProcess::Output::Pipe);
    std::string raw = child.readAll();
    const std::optional<DWORD> code = child.waitForExit(deadlineMs);
    if (!code) {
        throw std::runtime_error("the child did not end: " + utf8Path(executable));
    }
    ChildResult result{*code, {}};
    // Every carriage return is dropped, so "a\r\nb" becomes "a\nb".
    for (const char c : raw) {
        if (c != '\r') {
            result.output += c;
        }
    }
    return result;
}

std::filesystem::path executableFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
        systemFailure("GetModuleFileNameW", GetLastError());
    }
    // The returned length excludes the terminating null, so this cuts off the unused buffer.
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

} // namespace moltiva::testing
