// Between atomic_file.cpp and its platform files: what the shared part gives them (the
// failures, the bounded read) and what each platform gives it (its file calls).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace moltiva::atomic_file_detail {

// Each platform's calls, in posix_atomic_file.cpp and windows_atomic_file.cpp. Failures are
// GeneralFailure about `file`, the file the caller reads or replaces.

#ifdef _WIN32
using NativeFile = void *; // a HANDLE
#else
using NativeFile = int; // a file descriptor
#endif

// Creates `temporary` for writing, never over an existing file: no value when the name is
// taken. On POSIX it is readable and writable by its owner alone.
[[nodiscard]] std::optional<NativeFile> createNewFile(const std::filesystem::path &temporary,
                                                      const std::filesystem::path &file);

// Writes all of `bytes`, flushes them to disk and closes `native`, which is closed also when
// this fails. On POSIX the new content first gets `file`'s permissions, or 0600 when there is
// no such file, whatever the umask.
void writeFlushAndClose(NativeFile native, std::string_view bytes,
                        const std::filesystem::path &file);

// Closes a file that will not be written; a save that failed before writing.
void closeUnwritten(NativeFile native) noexcept;

// Renames `temporary` over `file`, as durably as the platform allows.
void renameOver(const std::filesystem::path &temporary, const std::filesystem::path &file);

// renameWithoutReplacing (atomic_file.h) on this platform.
[[nodiscard]] bool renameIfFree(const std::filesystem::path &file,
                                const std::filesystem::path &target);

// Removes a temporary that was not renamed into place; a failure leaves it to the cleanup.
void removeUnrenamed(const std::filesystem::path &temporary) noexcept;

// readWholeFile (atomic_file.h) on this platform.
[[nodiscard]] std::optional<std::string> readRegularFile(const std::filesystem::path &file);

// What the shared part gives the platform files.

// GeneralFailure "<action> <file>: <reason>".
[[noreturn]] void fail(const char *action, const std::filesystem::path &file,
                       const std::string &reason);
[[noreturn]] void failTooLarge(const std::filesystem::path &file);

// The rest of an open file of `expectedSize` bytes, through `readSome(buffer, size)`, which
// gives the count read, 0 at the end. It reads on past the expected size, to the limit and one
// byte more, so a file that grew past the limit after its size was checked still fails.
template <typename ReadSome>
std::string readToEnd(const std::filesystem::path &file, std::uintmax_t expectedSize,
                      ReadSome readSome)
{
    constexpr auto cap = static_cast<std::size_t>(maxWholeFileBytes) + 1;
    std::string bytes(std::min(static_cast<std::size_t>(expectedSize) + 1, cap), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() == cap) {
                break;
            }
            bytes.resize(std::min(bytes.size() * 2, cap));
        }
        const std::size_t read = readSome(bytes.data() + filled, bytes.size() - filled);
        if (read == 0) {
            break;
        }
        filled += read;
    }
    if (filled > maxWholeFileBytes) {
        failTooLarge(file);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace moltiva::atomic_file_detail
