// The preference store's locator on the running system: the core's reading of this
// platform's preference folder (core/preference_folder.h), in the form the store asks for.
#pragma once

#include "service/preference_store.h"

namespace moltiva {

// The preference file's place on the running system, from the real environment.
// Linux: under the XDG data home, in a directory named after the GIO application id (when the
// process registered one) or the executable; determined again for every save, which
// re-creates a missing directory. Windows: under the roaming application-data folder; the
// first successful answer is reused. macOS: under ~/Library/Application Support, named after
// the toolkit's application name. On Linux and macOS the directories it creates are open to
// the user alone (0700).
[[nodiscard]] PreferenceLocator platformPreferenceLocator();

} // namespace moltiva
