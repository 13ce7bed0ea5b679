/*
 * Builds the callable that answers where the preference file lives, with one variant compiled per
 * platform. Little happens while it is built: macOS copies the application name, the others only
 * set up shared state. Each call then works out the path and, on macOS and Linux, may create its
 * directory. On Windows and Linux what was found is kept in state shared by the copies of the
 * callable; no lock guards it, so calls must not overlap.
 */
#include "app/preference_locator.h"

#include <memory>
#include <system_error>

#include <QCoreApplication>
#include <QtGlobal>

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
#include <dlfcn.h>
#endif

#include "core/errors.h"
#include "core/preference_file.h"
#include "core/preference_location.h"
#include "core/private_directory.h"

namespace moltiva {
namespace {

// Nullopt means unset; a variable set to nothing comes back as an empty string, so callers can
// tell the two apart. The Windows branch does not call it.
[[maybe_unused]] std::optional<std::string> environment(const char *name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name).toStdString();
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
// The names a Linux process is known by. The GIO id is looked up until found, then kept;
// the executable name is read once.
class LinuxNames {
public:
    std::string executableName()
    {
        if (!executableName_) {
            std::error_code error;
            // Resolving the link fully names a program started through a symlink after its real
            // file.
            const auto target = std::filesystem::canonical("/proc/self/exe", error);
            if (error) {
                // Nothing has been stored yet, so the next call tries again.
                throw GeneralFailure("Unable to resolve /proc/self/exe: " + error.message());
            }
            executableName_ = fileNameWithoutExtension(target.string());
        }
        return *executableName_;
    }

    std::string applicationName()
    {
        // The answer can change between calls: the executable name stands in until an application
        // with an id has registered.
        if (!applicationId_) {
            applicationId_ = gioApplicationId();
        }
        return applicationId_ ? *applicationId_ : executableName();
    }

private:
    // A GApplication can only have registered itself if GIO is already in the process, so
    // GIO is looked up among the loaded libraries and never loaded for this question.
    static std::optional<std::string> gioApplicationId()
    {
        void *gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (gio == nullptr) {
            return std::nullopt;
        }
        // A successful dlopen adds a reference even with RTLD_NOLOAD; this gives it back on every
        // return, after the id has been copied.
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
        const char *id = application != nullptr ? getApplicationId(application) : nullptr;
        if (id == nullptr || *id == '\0') {
            return std::nullopt;
        }
        return std::string(id);
    }

    std::optional<std::string> applicationId_;
    std::optional<std::string> executableName_;
};
#endif

} // namespace

PreferenceLocator platformPreferenceLocator()
{
#if defined(Q_OS_WIN)
    // The outer optional says whether the lookup has finished, the inner one is its answer, so "no
    // file" is remembered too.
    auto found = std::make_shared<std::optional<std::optional<std::filesystem::path>>>();
    return [found]() {
        if (!found->has_value()) {
            *found = windowsPreferenceFile();
        }
        return **found;
    };
#elif defined(Q_OS_MACOS)
    const std::string applicationName = QCoreApplication::applicationName().toStdString();
    return [applicationName]() -> std::optional<std::filesystem::path> {
        const auto directory = macPreferenceDirectory(environment("HOME"), applicationName);
        createPrivateDirectories(directory.path);
        return directory.path / preferenceFileName;
    };
#else
    auto names = std::make_shared<LinuxNames>();
    return [names]() -> std::optional<std::filesystem::path> {
        const auto dataHome = linuxDataHome(environment("XDG_DATA_HOME"), environment("HOME"));
        // Asked for even when a GIO id exists, so an unresolvable executable fails every call
        // until it resolves.
        const std::string executable = names->executableName();
        const std::string application = names->applicationName();
        const auto directory = linuxPreferenceDirectory(
            dataHome, application, executable, [](const std::filesystem::path &path) {
                // With an error code, a path that cannot be examined counts as absent instead of
                // throwing.
                std::error_code error;
                return std::filesystem::exists(path, error);
            });
        if (directory.create) {
            createPrivateDirectories(directory.path);
        }
        return directory.path / preferenceFileName;
    };
#endif
}

} // namespace moltiva
