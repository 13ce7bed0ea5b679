// Whole-file reads and replacing writes on POSIX systems: a new file's mode (0600), fsync,
// rename and the directory's fsync.
#include "core/atomic_file.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file_shared.h"
#include "core/errors.h"

namespace moltiva {

using atomic_file_detail::fail;
using atomic_file_detail::failTooLarge;
using atomic_file_detail::readToEnd;
using atomic_file_detail::temporaryNameAttempts;
using atomic_file_detail::temporarySibling;

namespace {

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

} // namespace

void replaceFileAtomically(const std::filesystem::path &file, std::string_view bytes)
{
    Temporary temporary(file);
    temporary.write(bytes, file);
    temporary.renameOver(file);
}

std::optional<std::string> readWholeFile(const std::filesystem::path &file)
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

} // namespace moltiva
