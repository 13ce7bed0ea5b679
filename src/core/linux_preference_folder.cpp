// Where the preference file lives on Linux: under the XDG data home, in a directory named
// after the GIO application id or the executable.
#include "core/preference_folder.h"

#include "core/errors.h"

#if !defined(_WIN32) && !defined(__APPLE__)
#include <cstdlib>
#include <memory>
#include <system_error>

#include <dlfcn.h>

#include "core/preference_file.h"
#include "core/private_directory.h"
#endif

namespace moltiva {
namespace {

// An empty variable counts as unset. Otherwise an empty XDG_DATA_HOME would give an empty data
// home, and joined() would turn it into "/name" at the file system root.
bool usable(const std::optional<std::string> &value)
{
    return value.has_value() && !value->empty();
}

std::filesystem::path joined(std::filesystem::path base, const std::string &name)
{
    // Appends plain characters, where operator/= would drop the base if the name began with "/".
    base += "/";
    base += name;
    return base;
}

} // namespace

std::filesystem::path linuxDataHome(const std::optional<std::string> &xdgDataHome,
                                    const std::optional<std::string> &home)
{
    if (usable(xdgDataHome)) {
        return *xdgDataHome;
    }
    if (usable(home)) {
        return *home + "/.local/share";
    }
    // PreferenceStore::open fails with it; its header says what the user then sees.
    throw GeneralFailure("Neither XDG_DATA_HOME nor HOME is set");
}

PreferenceDirectory linuxPreferenceDirectory(const std::filesystem::path &dataHome,
                                             const std::string &applicationName,
                                             const std::string &executableName,
                                             const PathExists &exists)
{
    // With data home /d, application "org.example.App" and executable "app", /d/org.example.App
    // wins if it exists, then /d/app if that exists; with neither, /d/org.example.App is returned
    // for creation. The application's directory is tested first, so once it exists the
    // executable's is no longer consulted.
    auto byApplication = joined(dataHome, applicationName);
    if (exists(byApplication)) {
        return {std::move(byApplication), false};
    }
    auto byExecutable = joined(dataHome, executableName);
    if (exists(byExecutable)) {
        return {std::move(byExecutable), false};
    }
    return {std::move(byApplication), true};
}

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

std::optional<std::string> environment(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// A GApplication can only have registered itself if GIO is already in the process, so GIO is
// looked up among the loaded libraries and never loaded for this question.
std::optional<std::string> gioApplicationId()
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, but that handle
    // still counts as a reference and has to be closed.
    void *gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gio == nullptr) {
        return std::nullopt;
    }
    // Gives the reference back on every return path below.
    const std::unique_ptr<void, int (*)(void *)> release(gio, &dlclose);
    using GetDefault = void *(*)();
    using GetApplicationId = const char *(*)(void *);
    const auto getDefault = reinterpret_cast<GetDefault>(dlsym(gio, "g_application_get_default"));
    const auto getApplicationId =
        reinterpret_cast<GetApplicationId>(dlsym(gio, "g_application_get_application_id"));
    if (getDefault == nullptr || getApplicationId == nullptr) {
        return std::nullopt;
    }
    void *application = getDefault();
    // No default application, a null id and an empty id all end as no value, so the caller falls
    // back to the executable's name.
    const char *id = application != nullptr ? getApplicationId(application) : nullptr;
    if (id == nullptr || *id == '\0') {
        return std::nullopt;
    }
    return std::string(id);
}

} // namespace

std::string LinuxPreferenceLocation::executableName()
{
    // The name is stored only after the link resolves, so a call that throws leaves nothing cached
    // and the next one tries again.
    if (!executableName_) {
        std::error_code error;
        const auto target = std::filesystem::canonical("/proc/self/exe", error);
        if (error) {
            throw GeneralFailure("Unable to resolve /proc/self/exe: " + error.message());
        }
        executableName_ = fileNameWithoutExtension(target.string());
    }
    return *executableName_;
}

std::string LinuxPreferenceLocation::applicationName()
{
    // A missing id is not remembered: a call made before the application registers uses the
    // executable's name, and a later one can pick up the id and so choose another directory.
    if (!applicationId_) {
        applicationId_ = gioApplicationId();
    }
    return applicationId_ ? *applicationId_ : executableName();
}

std::filesystem::path LinuxPreferenceLocation::preferenceFile()
{
    const auto dataHome = linuxDataHome(environment("XDG_DATA_HOME"), environment("HOME"));
    // Resolved even when an application id is known, because the rules need it as the second
    // candidate; a failure here therefore fails the whole call.
    const std::string executable = executableName();
    const std::string application = applicationName();
    const auto directory = linuxPreferenceDirectory(dataHome, application, executable,
                                                    [](const std::filesystem::path &path) {
                                                        // With the error code overload, a path that cannot
                                                        // be examined counts as not existing instead of
                                                        // throwing.
                                                        std::error_code error;
                                                        return std::filesystem::exists(path, error);
                                                    });
    if (directory.create) {
        createPrivateDirectories(directory.path);
    }
    return directory.path / preferenceFileName;
}
#endif

} // namespace moltiva
