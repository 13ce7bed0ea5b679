// Whole-file reads and replacing writes on POSIX systems: a new file's mode (0600), fsync,
// renames (over a file, or only where no file is) and the directory's fsync.
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file_shared.h"

namespace moltiva::atomic_file_detail {
namespace {

std::string errnoMessage(int code)
{
    return std::generic_category().message(code);
}

// Closes a descriptor unless it was handed on.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorCloser()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    DescriptorCloser(const DescriptorCloser &) = delete;
    DescriptorCloser &operator=(const DescriptorCloser &) = delete;

    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// Makes a rename in the file's directory durable. The new name is already in place, so a
// failure here is not reported.
void syncDirectoryOf(const std::filesystem::path &file)
{
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (directoryDescriptor >= 0) {
        ::fsync(directoryDescriptor);
        ::close(directoryDescriptor);
    }
}

} // namespace

std::optional<NativeFile> createNewFile(const std::filesystem::path &temporary,
                                        const std::filesystem::path &file)
{
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        return descriptor;
    }
    if (errno != EEXIST) {
        fail("Unable to create a temporary file for", file, errnoMessage(errno));
    }
    return std::nullopt;
}

void writeFlushAndClose(NativeFile native, std::string_view bytes,
                        const std::filesystem::path &file)
{
    DescriptorCloser closer(native);
    // The umask may have taken bits from the new file's mode: the mode is set outright.
    struct stat existing {};
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0600;
    if (::fchmod(native, mode) != 0) {
        fail("Unable to set the permissions of", file, errnoMessage(errno));
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(native, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Unable to write", file, errnoMessage(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(native) != 0) {
        fail("Unable to flush", file, errnoMessage(errno));
    }
    if (::close(closer.release()) != 0) {
        fail("Unable to write", file, errnoMessage(errno));
    }
}

void closeUnwritten(NativeFile native) noexcept
{
    ::close(native);
}

void renameOver(const std::filesystem::path &temporary, const std::filesystem::path &file)
{
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        fail("Unable to replace", file, errnoMessage(errno));
    }
    syncDirectoryOf(file);
}

bool renameIfFree(const std::filesystem::path &file, const std::filesystem::path &target)
{
#ifdef __linux__
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        syncDirectoryOf(target);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // A file system that cannot rename without replacing says EINVAL; the links below still
    // do it there.
    if (errno != EINVAL && errno != ENOSYS) {
        fail("Unable to rename", file, errnoMessage(errno));
    }
#endif
    // A second name made only where none is, then the first name removed: the content always
    // has a name.
    if (::link(file.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail("Unable to rename", file, errnoMessage(errno));
    }
    if (::unlink(file.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        fail("Unable to rename", file, errnoMessage(error));
    }
    syncDirectoryOf(target);
    return true;
}

void removeUnrenamed(const std::filesystem::path &temporary) noexcept
{
    ::unlink(temporary.c_str());
}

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

} // namespace moltiva::atomic_file_detail
