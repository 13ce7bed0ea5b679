#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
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
    temporary += suffix + ".tmp";
    return temporary;
}

[[noreturn]] void fail(const char *action, const std::filesystem::path &file,
                       const std::string &reason)
{
    throw GeneralFailure(std::string(action) + " " + utf8Path(file) + ": " + reason);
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
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    std::wstring_view text(buffer != nullptr ? buffer : L"", length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                             text.back() == L' ' || text.back() == L'.')) {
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
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
        struct stat existing {};
        if (::stat(file.c_str(), &existing) == 0 &&
            ::fchmod(descriptor_, existing.st_mode & 07777) != 0) {
            fail("Unable to keep the permissions of", file, errnoMessage(errno));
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
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (error) {
        fail("Unable to read", file, error.message());
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail("Unable to read", file, std::generic_category().message(errno));
    }
    try {
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            fail("Unable to read", file, std::generic_category().message(errno));
        }
        return bytes;
    } catch (const std::ios_base::failure &e) {
        // The standard library reports some read errors (a directory, an I/O error) this way.
        fail("Unable to read", file, e.code().message());
    }
}

std::string utf8Path(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace moltiva
