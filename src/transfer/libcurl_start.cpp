// libcurl's global start (curl_global_init), which also starts the TLS library under it.
#include "libcurl_start.h"

#include <curl/curl.h>

namespace moltiva {

std::optional<std::string> startTransferLibrary()
{
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) {
        return std::string("libcurl cannot start: ") + curl_easy_strerror(started);
    }
    return std::nullopt;
}

} // namespace moltiva
