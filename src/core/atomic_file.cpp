// Whole-file reads and replacing writes, the part both platforms share: the temporary files'
// names, the failures and the cleanup of killed saves. Each platform's reads and writes are in
// posix_atomic_file.cpp and windows_atomic_file.cpp.
#include "core/atomic_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <system_error>

#include "core/atomic_file_shared.h"
#include "core/errors.h"

namespace moltiva {
namespace atomic_file_detail {
namespace {

// A temporary file is named after the file: "<name>.<16 lower-case hex digits>.tmp".
constexpr std::size_t temporaryDigits = 16;
constexpr std::string_view temporaryExtension = ".tmp";

bool isTemporaryNameOf(const std::u8string &candidate, const std::u8string &fileName)
{
    const std::size_t length = fileName.size() + 1 + temporaryDigits + temporaryExtension.size();
    if (candidate.size() != length || !candidate.starts_with(fileName) ||
        candidate[fileName.size()] != u8'.' ||
        !std::equal(temporaryExtension.begin(), temporaryExtension.end(),
                    candidate.end() - static_cast<std::ptrdiff_t>(temporaryExtension.size()))) {
        return false;
    }
    const auto digits = std::u8string_view(candidate).substr(fileName.size() + 1, temporaryDigits);
    return std::all_of(digits.begin(), digits.end(), [](char8_t c) {
        return (c >= u8'0' && c <= u8'9') || (c >= u8'a' && c <= u8'f');
    });
}

} // namespace

std::filesystem::path temporarySibling(const std::filesystem::path &file)
{
    std::random_device source;
    std::uniform_int_distribution<std::uint64_t> digits;
    const std::uint64_t value = digits(source);
    constexpr char hex[] = "0123456789abcdef";
    std::string suffix = ".";
    for (int shift = 60; shift >= 0; shift -= 4) {
        suffix += hex[(value >> shift) & 0xFU];
    }
    std::filesystem::path temporary = file;
    temporary += suffix + std::string(temporaryExtension);
    return temporary;
}

[[noreturn]] void fail(const char *action, const std::filesystem::path &file,
                       const std::string &reason)
{
    throw GeneralFailure(std::string(action) + " " + utf8Path(file) + ": " + reason);
}

[[noreturn]] void failTooLarge(const std::filesystem::path &file)
{
    fail("Unable to read", file, "larger than " + std::to_string(maxWholeFileBytes) + " bytes");
}

} // namespace atomic_file_detail

void removeLeftoverTemporaries(const std::filesystem::path &file)
{
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::u8string fileName = file.filename().u8string();
    const auto oldest = std::filesystem::file_time_type::clock::now() - leftoverTemporaryAge;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!atomic_file_detail::isTemporaryNameOf(entry->path().filename().u8string(), fileName)) {
            continue;
        }
        std::error_code ignored;
        if (entry->symlink_status(ignored).type() != std::filesystem::file_type::regular) {
            continue;
        }
        const auto written = entry->last_write_time(ignored);
        if (!ignored && written <= oldest) {
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

std::string utf8Path(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace moltiva
