// The preference store's locator on the running system.
#include "service/platform_preference_locator.h"

#include <memory>

#include <QCoreApplication>
#include <QtGlobal>

#include "core/preference_folder.h"

namespace moltiva {

// Builds the callable that names the preference file, with the platform fixed at compile time. On
// Windows and Linux its copies share one remembered state; on macOS it captures the application
// name, which therefore has to be set before this call.
PreferenceLocator platformPreferenceLocator()
{
#if defined(Q_OS_WIN)
    // The outer optional tells whether the file was looked for, the inner one whether there is
    // one, so "no file" is remembered too.
    auto found = std::make_shared<std::optional<std::optional<std::filesystem::path>>>();
    return [found]() {
        if (!found->has_value()) {
            *found = windowsPreferenceFile();
        }
        return **found;
    };
#elif defined(Q_OS_MACOS)
    return
        [applicationName = QCoreApplication::applicationName().toStdString()]()
            -> std::optional<std::filesystem::path> { return macPreferenceFile(applicationName); };
#else
    auto location = std::make_shared<LinuxPreferenceLocation>();
    return
        [location]() -> std::optional<std::filesystem::path> { return location->preferenceFile(); };
#endif
}

} // namespace moltiva
