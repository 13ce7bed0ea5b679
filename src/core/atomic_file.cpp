// Whole-file reads and replacing writes, the part both platforms share: the temporary file of a
// save, its name, the failures and the cleanup of killed saves. Each platform's file calls are
// in posix_atomic_file.cpp and windows_atomic_file.cpp.
#include "core/atomic_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "atomic_file_shared.h"
#include "core/errors.h"

namespace moltiva {
namespace atomic_file_detail {
namespace {

// Enough tries to step past leftovers of killed saves, which keep their random names.
constexpr int temporaryNameAttempts = 16;

// A temporary file is named after the file: "<name>.<16 lower-case hex digits>.tmp".
constexpr std::size_t temporaryDigits = 16;
constexpr std::string_view temporaryExtension = ".tmp";

// Stays in the file's own directory, so the later rename does not cross directories. Digits are
// taken from the top four bits down, leading zeros included: the value 0x1f for "prefs" gives
// "prefs.000000000000001f.tmp".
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

// The length is compared first, which keeps the indexing and substr below in range. For "a.json"
// it must be 6 + 1 + 16 + 4 = 27. Upper-case digits do not match, as temporarySibling never writes
// them.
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

// The temporary file of one save until it is renamed into place; removed if anything fails
// before.
class Temporary {
public:
    explicit Temporary(const std::filesystem::path &file) : file_(file)
    {
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
            path_ = temporarySibling(file);
            // An empty result means the name was taken, so another random one is tried.
            native_ = createNewFile(path_, file);
            if (native_) {
                return;
            }
        }
        fail("Unable to create a temporary file for", file, "every name was taken");
    }
    // Closes a file that was never written, then removes the temporary unless it has become the
    // target. It does not run when the constructor throws.
    ~Temporary()
    {
        if (native_) {
            closeUnwritten(*native_);
        }
        if (!renamed_) {
            removeUnrenamed(path_);
        }
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    void write(std::string_view bytes)
    {
        // Emptied before the write, so the destructor does not close the handle again if writing
        // throws. This also means write() may be called only once.
        const NativeFile native = *std::exchange(native_, std::nullopt);
        writeFlushAndClose(native, bytes, file_);
    }

    void renameIntoPlace()
    {
        renameOver(path_, file_);
        // Set only once the rename has returned; if it throws, the destructor removes the
        // temporary.
        renamed_ = true;
    }

private:
    std::filesystem::path file_;
    std::filesystem::path path_;
    std::optional<NativeFile> native_;
    bool renamed_ = false;
};

} // namespace

[[noreturn]] void fail(const char *action, const std::filesystem::path &file,
                       const std::string &reason)
{
    throw GeneralFailure(std::string(action) + " " + utf8Path(file) + ": " + reason);
}

[[noreturn]] void failTooLarge(const std::filesystem::path &file)
{
    throw FileTooLarge("Unable to read " + utf8Path(file) + ": larger than " +
                       std::to_string(maxWholeFileBytes) + " bytes");
}

} // namespace atomic_file_detail

// The target's name is touched only by the last step, after the write has succeeded, so an earlier
// failure leaves the old file as it was.
void replaceFileAtomically(const std::filesystem::path &file, std::string_view bytes)
{
    atomic_file_detail::Temporary temporary(file);
    temporary.write(bytes);
    temporary.renameIntoPlace();
}

std::optional<std::string> readWholeFile(const std::filesystem::path &file)
{
    return atomic_file_detail::readRegularFile(file);
}

bool renameWithoutReplacing(const std::filesystem::path &file, const std::filesystem::path &target)
{
    return atomic_file_detail::renameIfFree(file, target);
}

// Best effort: a directory that cannot be listed ends the sweep quietly, and a file that cannot be
// removed is left for a later call.
void removeLeftoverTemporaries(const std::filesystem::path &file)
{
    // A bare file name has an empty parent path, which cannot be listed; "." stands for the same
    // place.
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::u8string fileName = file.filename().u8string();
    // The age limit spares a recent temporary that another process may still be writing.
    const auto oldest = std::filesystem::file_time_type::clock::now() - leftoverTemporaryAge;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!atomic_file_detail::isTemporaryNameOf(entry->path().filename().u8string(), fileName)) {
            continue;
        }
        std::error_code ignored;
        // symlink_status does not follow links, so a link with a matching name is left alone.
        if (entry->symlink_status(ignored).type() != std::filesystem::file_type::regular) {
            continue;
        }
        const auto written = entry->last_write_time(ignored);
        // `ignored` now reflects the time query alone; a file whose age is unknown is kept.
        if (!ignored && written <= oldest) {
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

// Copies the UTF-8 bytes unchanged into a plain string, so messages do not depend on the
// platform's narrow path encoding.
std::string utf8Path(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace moltiva
