// Whole-file reads, replacing writes and the cleanup of killed saves, on POSIX and Windows.
#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>

#include "core/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace moltiva {
namespace {

// Enough tries to step past leftovers of killed saves, which keep their random names.
constexpr int temporaryNameAttempts = 16;

// A temporary file is named after the file: "<name>.<16 lower-case hex digits>.tmp".
constexpr std::size_t temporaryDigits = 16;
constexpr std::string_view temporaryExtension = ".tmp";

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

[[noreturn]] void fail(const char *action, const std::filesystem::path &file,
                       const std::string &reason)
{
    throw GeneralFailure(std::string(action) + " " + utf8Path(file) + ": " + reason);
}

[[noreturn]] void failTooLarge(const std::filesystem::path &file)
{
    fail("Unable to read", file, "larger than " + std::to_string(maxWholeFileBytes) + " bytes");
}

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

#ifdef _WIN32

// A virus scanner or indexer that briefly holds the old file makes the rename over it fail;
// a short retry rides that out.
constexpr int renameAttempts = 5;
constexpr DWORD renameRetryPauseMs = 50;

std::string toUtf8(std::wstring_view text)
{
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

std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    std::wstring_view text(buffer != nullptr ? buffer : L"", length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.remove_suffix(1);
    }
    return (text.empty() ? std::string("system error") : toUtf8(text)) + " (error " +
           std::to_string(code) + ")";
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The temporary file until it is renamed into place; removed if anything fails before.
class Temporary {
public:
    explicit Temporary(const std::filesystem::path &file)
    {
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
            path_ = temporarySibling(file);
            HANDLE handle = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                handle_.reset(handle);
                return;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                fail("Unable to create a temporary file for", file, systemMessage(error));
            }
        }
        fail("Unable to create a temporary file for", file, "every name was taken");
    }
    ~Temporary()
    {
        handle_.reset();
        if (!renamed_) {
            DeleteFileW(path_.c_str());
        }
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    void write(std::string_view bytes, const std::filesystem::path &file)
    {
        constexpr std::size_t chunk = 1U << 30U;
        while (!bytes.empty()) {
            const auto wanted = static_cast<DWORD>(std::min(bytes.size(), chunk));
            DWORD written = 0;
            if (WriteFile(handle_.get(), bytes.data(), wanted, &written, nullptr) == 0) {
                fail("Unable to write", file, systemMessage(GetLastError()));
            }
            bytes.remove_prefix(written);
        }
        if (FlushFileBuffers(handle_.get()) == 0) {
            fail("Unable to flush", file, systemMessage(GetLastError()));
        }
        if (CloseHandle(handle_.release()) == 0) {
            fail("Unable to write", file, systemMessage(GetLastError()));
        }
    }

    void renameOver(const std::filesystem::path &file)
    {
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 1; attempt <= renameAttempts; ++attempt) {
            if (attempt > 1) {
                Sleep(renameRetryPauseMs);
            }
            if (MoveFileExW(path_.c_str(), file.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
                renamed_ = true;
                return;
            }
            error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
                error != ERROR_LOCK_VIOLATION) {
                break;
            }
        }
        fail("Unable to replace", file, systemMessage(error));
    }

private:
    std::filesystem::path path_;
    Handle handle_;
    bool renamed_ = false;
};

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
    if (static_cast<std::uintmax_t>(size.QuadPart) > maxWholeFileBytes) {
        failTooLarge(file);
    }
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

#else

std::string errnoMessage(int code)
{
    return std::generic_category().message(code);
}

class Temporary {
public:
    explicit Temporary(const std::filesystem::path &file)
    {
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
            path_ = temporarySibling(file);
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (descriptor_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                fail("Unable to create a temporary file for", file, errnoMessage(errno));
            }
        }
        fail("Unable to create a temporary file for", file, "every name was taken");
    }
    ~Temporary()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    void write(std::string_view bytes, const std::filesystem::path &file)
    {
        // The umask may have taken bits from the new file's mode: the mode is set outright.
        struct stat existing {};
        const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
        if (::fchmod(descriptor_, mode) != 0) {
            fail("Unable to set the permissions of", file, errnoMessage(errno));
        }
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("Unable to write", file, errnoMessage(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        if (::fsync(descriptor_) != 0) {
            fail("Unable to flush", file, errnoMessage(errno));
        }
        const int closed = ::close(descriptor_);
        descriptor_ = -1;
        if (closed != 0) {
            fail("Unable to write", file, errnoMessage(errno));
        }
    }

    void renameOver(const std::filesystem::path &file)
    {
        if (::rename(path_.c_str(), file.c_str()) != 0) {
            fail("Unable to replace", file, errnoMessage(errno));
        }
        renamed_ = true;
        // Makes the rename itself durable. The new content is already in place, so a failure
        // here is not reported as a failed save.
        const std::filesystem::path directory =
            file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
        if (directoryDescriptor >= 0) {
            ::fsync(directoryDescriptor);
            ::close(directoryDescriptor);
        }
    }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

class DescriptorCloser {
public:
    explicit DescriptorCloser(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorCloser() { ::close(descriptor_); }
    DescriptorCloser(const DescriptorCloser &) = delete;
    DescriptorCloser &operator=(const DescriptorCloser &) = delete;

private:
    int descriptor_;
};

std::optional<std::string> readRegularFile(const std::filesystem::path &file)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a serial line for its
    // carrier. The type is checked on what was opened, so a swap after a check cannot fool it.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        fail("Unable to read", file, errnoMessage(errno));
    }
    const DescriptorCloser closer(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        fail("Unable to read", file, errnoMessage(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        fail("Unable to read", file, "not a regular file");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxWholeFileBytes) {
        failTooLarge(file);
    }
    return readToEnd(file, static_cast<std::uintmax_t>(status.st_size),
                     [&](char *buffer, std::size_t wanted) -> std::size_t {
                         for (;;) {
                             const ssize_t read = ::read(descriptor, buffer, wanted);
                             if (read >= 0) {
                                 return static_cast<std::size_t>(read);
                             }
                             if (errno != EINTR) {
                                 fail("Unable to read", file, errnoMessage(errno));
                             }
                         }
                     });
}

#endif

} // namespace

void replaceFileAtomically(const std::filesystem::path &file, std::string_view bytes)
{
    Temporary temporary(file);
    temporary.write(bytes, file);
    temporary.renameOver(file);
}

std::optional<std::string> readWholeFile(const std::filesystem::path &file)
{
    return readRegularFile(file);
}

void removeLeftoverTemporaries(const std::filesystem::path &file)
{
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::u8string fileName = file.filename().u8string();
    const auto oldest = std::filesystem::file_time_type::clock::now() - leftoverTemporaryAge;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!isTemporaryNameOf(entry->path().filename().u8string(), fileName)) {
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
