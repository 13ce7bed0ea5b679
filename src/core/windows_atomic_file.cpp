// Whole-file reads and replacing writes on Windows: CreateFileW, FlushFileBuffers and
// MoveFileExW (over a file, or only where no file is), with a short retry when another
// program briefly holds the file.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "atomic_file_shared.h"

namespace moltiva::atomic_file_detail {
namespace {

// A virus scanner or indexer that briefly holds the old file makes the rename over it fail;
// a short retry rides that out.
constexpr int renameAttempts = 5;
// The pause comes before attempts 2 to 5 only, so a move that never succeeds sleeps 4 times 50 ms,
// 200 ms in all.
constexpr DWORD renameRetryPauseMs = 50;

// Converts in two calls: the first measures, the second fills a string of exactly that size. The
// length is passed explicitly because a view need not end in a null.
std::string toUtf8(std::wstring_view text)
{
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int wideLength = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Turns an error code into text for a message: code 5 gives, on an English system, "Access is
// denied (error 5)".
std::string systemMessage(DWORD code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address here, hence the cast of a pointer to this pointer.
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // The buffer must go back through LocalFree. If no text was found the pointer stays null, the
    // deleter is not run, and the code alone is reported below.
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    std::wstring_view text(buffer != nullptr ? buffer : L"", length);
    // System texts end in a full stop and a line break, which would split the message before its
    // "(error N)".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.remove_suffix(1);
    }
    return (text.empty() ? std::string("system error") : toUtf8(text)) + " (error " +
           std::to_string(code) + ")";
}

// unique_ptr skips the closer only for null, not for INVALID_HANDLE_VALUE, so a handle must be
// checked before it is wrapped.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// MoveFileExW with `flags`, tried again while another program briefly holds the file:
// ERROR_SUCCESS, or the last error.
DWORD moveWithRetries(const std::filesystem::path &from, const std::filesystem::path &to,
                      DWORD flags)
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= renameAttempts; ++attempt) {
        if (attempt > 1) {
            Sleep(renameRetryPauseMs);
        }
        if (MoveFileExW(from.c_str(), to.c_str(), flags) != 0) {
            return ERROR_SUCCESS;
        }
        // Read straight after the failed move, before Sleep or another call can change the
        // thread's last error.
        error = GetLastError();
        // Only these three can come from another program's hold on the file, so any other error
        // ends the loop at once. A lasting refusal of access looks the same and uses up all the
        // attempts.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
            error != ERROR_LOCK_VIOLATION) {
            break;
        }
    }
    return error;
}

} // namespace

// An empty result means only that the temporary name is taken; every other failure goes to fail,
// which names the file being saved rather than the temporary one.
std::optional<NativeFile> createNewFile(const std::filesystem::path &temporary,
                                        const std::filesystem::path &file)
{
    // CREATE_NEW checks for the name and creates the file in one step, so an existing file is
    // never opened or cut. The share mode of 0 keeps other programs from opening it until the
    // handle is closed.
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        fail("Unable to create a temporary file for", file, systemMessage(error));
    }
    return std::nullopt;
}

// Takes over the handle from its first line, so it is closed on the failure paths too. The path
// serves only the error messages.
void writeFlushAndClose(NativeFile native, std::string_view bytes,
                        const std::filesystem::path &file)
{
    Handle handle(native);
    // WriteFile takes a 32-bit count, so larger content goes in pieces: 2.5 GiB is written as 1, 1
    // and 0.5 GiB.
    constexpr std::size_t chunk = 1U << 30U;
    while (!bytes.empty()) {
        const auto wanted = static_cast<DWORD>(std::min(bytes.size(), chunk));
        DWORD written = 0;
        if (WriteFile(handle.get(), bytes.data(), wanted, &written, nullptr) == 0) {
            fail("Unable to write", file, systemMessage(GetLastError()));
        }
        // Advances by what was really written, so a short write continues from where it stopped.
        bytes.remove_prefix(written);
    }
    // The content must reach the disk before the rename gives it the final name; otherwise a power
    // cut could leave that name on incomplete data.
    if (FlushFileBuffers(handle.get()) == 0) {
        fail("Unable to flush", file, systemMessage(GetLastError()));
    }
    // Released first so that the owner does not close the handle a second time, and closed by hand
    // because the destructor could not report a failure.
    if (CloseHandle(handle.release()) == 0) {
        fail("Unable to write", file, systemMessage(GetLastError()));
    }
}

// For a handle that was not given to writeFlushAndClose, which closes its own.
void closeUnwritten(NativeFile native) noexcept
{
    CloseHandle(native);
}

// MOVEFILE_COPY_ALLOWED is left out, so both paths must be on the same volume: the move is a
// rename, never a copy. MOVEFILE_WRITE_THROUGH holds the return until the move is on disk.
void renameOver(const std::filesystem::path &temporary, const std::filesystem::path &file)
{
    const DWORD error =
        moveWithRetries(temporary, file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (error != ERROR_SUCCESS) {
        fail("Unable to replace", file, systemMessage(error));
    }
}

bool renameIfFree(const std::filesystem::path &file, const std::filesystem::path &target)
{
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
    const DWORD error = moveWithRetries(file, target, MOVEFILE_WRITE_THROUGH);
    // Neither error is one that moveWithRetries repeats, so a taken name is reported without a
    // pause, and the source keeps its name.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return false;
    }
    if (error != ERROR_SUCCESS) {
        fail("Unable to rename", file, systemMessage(error));
    }
    return true;
}

// The result is ignored: this is clean-up, and it must not throw.
void removeUnrenamed(const std::filesystem::path &temporary) noexcept
{
    DeleteFileW(temporary.c_str());
}

// An absent file, or an absent folder on its path, gives an empty optional; an empty file gives a
// size of 0 and still goes through readToEnd.
std::optional<std::string> readRegularFile(const std::filesystem::path &file)
{
    // Sharing everything: a reader must not stop a save from renaming over the file.
    HANDLE raw = CreateFileW(file.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        fail("Unable to read", file, systemMessage(error));
    }
    const Handle handle(raw);
    // A pipe or a device (NUL, CON, a serial port) may never end or never answer.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
        fail("Unable to read", file, "not a regular file");
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle.get(), &size) == 0) {
        fail("Unable to read", file, systemMessage(GetLastError()));
    }
    // Checked before any content is read, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(size.QuadPart) > maxWholeFileBytes) {
        failTooLarge(file);
    }
    // The size is the one seen at opening, and the file may change meanwhile because writers are
    // let in. At the end of the file ReadFile succeeds with a count of 0, which the callback
    // passes on.
    return readToEnd(
        file, static_cast<std::uintmax_t>(size.QuadPart),
        [&](char *buffer, std::size_t wanted) -> std::size_t {
            DWORD read = 0;
            if (ReadFile(handle.get(), buffer, static_cast<DWORD>(wanted), &read, nullptr) == 0) {
                fail("Unable to read", file, systemMessage(GetLastError()));
            }
            return read;
        });
}

} // namespace moltiva::atomic_file_detail
