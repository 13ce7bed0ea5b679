// What the platform halves of atomic_file share: the temporary files' names, the failures and
// the bounded read. Only atomic_file.cpp and the platform files include it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/atomic_file.h"

namespace moltiva::atomic_file_detail {

// Enough tries to step past leftovers of killed saves, which keep their random names.
inline constexpr int temporaryNameAttempts = 16;

// A new temporary file's path beside `file`: "<name>.<16 lower-case hex digits>.tmp".
[[nodiscard]] std::filesystem::path temporarySibling(const std::filesystem::path &file);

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
