// Where the preference file lives on macOS: under ~/Library/Application Support.
#include "core/preference_folder.h"

#include "core/errors.h"

#ifdef __APPLE__
#include <cstdlib>

#include "core/preference_file.h"
#include "core/private_directory.h"
#endif

namespace moltiva {

PreferenceDirectory macPreferenceDirectory(const std::optional<std::string> &home,
                                           const std::string &applicationName)
{
    if (!home.has_value() || home->empty()) {
        throw GeneralFailure("HOME is not set");
    }
    return {*home + "/Library/Application Support/" + applicationName, true};
}

#ifdef __APPLE__
std::filesystem::path macPreferenceFile(const std::string &applicationName)
{
    const char *home = std::getenv("HOME");
    const auto directory = macPreferenceDirectory(
        home != nullptr ? std::optional<std::string>(home) : std::nullopt, applicationName);
    createPrivateDirectories(directory.path);
    return directory.path / preferenceFileName;
}
#endif

} // namespace moltiva
