// libcurl's global start, once for the whole process.
#pragma once

#include <optional>
#include <string>

namespace moltiva {

// Starts libcurl, and the TLS library under it, for the whole process; later calls return the
// first one's outcome. The failure's text, which every transfer then fails with, or nothing.
// Transfers calls it once, before any transfer; curl_global_cleanup is never called, as a thread
// left inside libcurl at the end may still use it.
std::optional<std::string> startTransferLibrary();

} // namespace moltiva
