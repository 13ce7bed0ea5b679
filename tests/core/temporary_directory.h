// A temporary directory for the file tests, and a listing of what is in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <system_error>

namespace moltiva::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::random_device source;
        path_ = std::filesystem::temp_directory_path() /
                ("moltiva-test-" +
                 std::to_string(std::uniform_int_distribution<std::uint64_t>()(source)));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names in a directory, sorted, to see what a save left behind.
inline std::set<std::filesystem::path> entriesOf(const std::filesystem::path &directory)
{
    std::set<std::filesystem::path> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename());
    }
    return names;
}

} // namespace moltiva::testing
