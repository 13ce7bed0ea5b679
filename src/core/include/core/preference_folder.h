// Where the preference file lives on each operating system: the rules, which take the
// system's answers as arguments so they are checked anywhere, and the reading of those
// answers from the running system. Each platform's part is in a file named for it:
// linux_preference_folder.cpp, windows_preference_folder.cpp, mac_preference_folder.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace moltiva {

// The last non-empty path component with everything from its last full stop on removed, when
// that full stop is not the first character; ".." stays whole. The narrow form splits on "/",
// the UTF-16 form (Windows paths) on "\" and "/".
[[nodiscard]] std::string fileNameWithoutExtension(std::string_view path);
[[nodiscard]] std::u16string fileNameWithoutExtension(std::u16string_view path);

// A chosen preference directory, and whether it is to be created (with its missing parents)
// when the store opens.
struct PreferenceDirectory {
    std::filesystem::path path;
    bool create = false;
};

using PathExists = std::function<bool(const std::filesystem::path &)>;

// Linux data home: XDG_DATA_HOME when set and not empty, else HOME + "/.local/share".
// Neither usable: GeneralFailure.
[[nodiscard]] std::filesystem::path linuxDataHome(const std::optional<std::string> &xdgDataHome,
                                                  const std::optional<std::string> &home);

// Linux: data home + application name when it exists; else data home + executable name when
// that exists (never created); else data home + application name, to be created.
[[nodiscard]] PreferenceDirectory linuxPreferenceDirectory(const std::filesystem::path &dataHome,
                                                           const std::string &applicationName,
                                                           const std::string &executableName,
                                                           const PathExists &exists);

// macOS: HOME + "/Library/Application Support/" + application name. No usable HOME:
// GeneralFailure.
[[nodiscard]] PreferenceDirectory macPreferenceDirectory(const std::optional<std::string> &home,
                                                         const std::string &applicationName);

// Windows version-information value made fit for a directory name: the characters
// < > : " / \ | ? * become "_", trailing white space and then trailing full stops are removed,
// at most 255 UTF-16 units are kept. Empty: absent.
[[nodiscard]] std::optional<std::u16string> cleanWindowsName(std::u16string_view value);

inline constexpr std::size_t windowsMaxPath = 260;

struct WindowsLocationFacts {
    std::u16string roamingAppData;
    std::u16string executablePath;
    std::optional<std::u16string> companyName; // raw version-information values
    std::optional<std::u16string> productName;
};

// The directory is roaming folder \ [company \] product, the product defaulting to the
// executable's name without extension. Created at open only when it is at most 260 UTF-16
// units long and does not exist.
struct WindowsPreferenceDirectory {
    std::u16string path;
    bool create = false;
};
[[nodiscard]] WindowsPreferenceDirectory
windowsPreferenceDirectory(const WindowsLocationFacts &facts,
                           const std::function<bool(const std::u16string &)> &exists);

// The running system's answers: each platform's environment is read here, in the core, and
// nowhere else.
#if defined(_WIN32)
// Asks Windows: the roaming application-data folder (SHGetKnownFolderPath), the executable's
// path (GetModuleFileNameW, at most 260 UTF-16 units) and its version information's
// "CompanyName" and "ProductName" (language 0409, code page 04e4, else 04b0). A known-folder
// failure with E_INVALIDARG or E_FAIL, or no executable path: GeneralFailure. Any other
// known-folder failure: no value.
[[nodiscard]] std::optional<WindowsLocationFacts> readWindowsLocationFacts();

// Asks Windows for the facts above, creates the directory when the rules say so and returns
// the preference file. A known-folder failure with E_INVALIDARG or E_FAIL, or no executable
// path: GeneralFailure. Any other known-folder failure: no location.
[[nodiscard]] std::optional<std::filesystem::path> windowsPreferenceFile();
#elif defined(__APPLE__)
// Reads HOME, creates the directory (0700) and returns the preference file.
[[nodiscard]] std::filesystem::path macPreferenceFile(const std::string &applicationName);
#else
// The Linux preference file from the real environment (XDG_DATA_HOME, HOME, /proc/self/exe
// and the GIO application id of the process, when it registered one), determined again on
// every call, which re-creates a missing directory (0700). The GIO id is looked up until
// found, then kept; the executable's name is read once.
class LinuxPreferenceLocation {
public:
    [[nodiscard]] std::filesystem::path preferenceFile();

private:
    std::string executableName();
    std::string applicationName();

    std::optional<std::string> applicationId_;
    std::optional<std::string> executableName_;
};
#endif

} // namespace moltiva
