// Which of the platform's ways are taken, and the texts of a proxy that failed.
#include "proxy_ways.h"

#include <cerrno>

#include <curl/curl.h>

#include "attempt_options.h"

namespace moltiva::curl_detail {
namespace {

// The status of the proxy's answer to CONNECT; 0 before any answer.
long tunnelStatus(Attempt &attempt)
{
    long status = 0;
    curl_easy_getinfo(attempt.easy(), CURLINFO_HTTP_CONNECTCODE, &status);
    return status;
}

// The proxy's answer to CONNECT when it refused the tunnel (any status outside 200-299), else 0.
long refusedTunnel(Attempt &attempt)
{
    const long status = tunnelStatus(attempt);
    return status >= 200 && status <= 299 ? 0 : status;
}

// Whether the peer answered the attempt's connection with a refusal (nothing listens there).
bool connectionRefused(CURL *easy)
{
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
#ifdef _WIN32
    return error == WSAECONNREFUSED;
#else
    return error == ECONNREFUSED;
#endif
}

} // namespace

std::vector<Way> waysOf(const std::vector<std::optional<std::string>> &entries)
{
    std::vector<Way> ways;
    bool proxyNamed = false;
    for (const std::optional<std::string> &entry : entries) {
        if (entry) {
            ways.push_back(Way{.kind = Way::Kind::proxy, .proxy = *entry});
            proxyNamed = true;
        } else if (!proxyNamed) {
            ways.push_back(Way{.kind = Way::Kind::direct, .proxy = {}});
        }
    }
    if (ways.empty()) {
        ways.push_back(Way{});
    }
    return ways;
}

std::optional<std::string> proxyFailure(Attempt &attempt, const Way &way, const std::string &detail)
{
    if (attempt.gathered().connected) {
        return std::nullopt;
    }
    if (const long status = refusedTunnel(attempt); status != 0) {
        const std::optional<std::string> &answer = attempt.gathered().proxyAnswer;
        std::string text = "Proxy " + way.proxyName() + " refused the tunnel: " +
                           (answer && !answer->empty() ? *answer : std::to_string(status));
        if (status == 407) {
            text += "; no credentials are ever sent";
        }
        return text;
    }
    if (way.kind != Way::Kind::proxy) {
        return std::nullopt;
    }
    const std::string name = way.proxyName();
    switch (attempt.result.value_or(CURLE_COULDNT_CONNECT)) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Proxy " + name + " not found: " + detail;
    case CURLE_COULDNT_CONNECT:
        return connectionRefused(attempt.easy())
                   ? "Proxy " + name + " refused the connection"
                   : "Proxy " + name + " cannot be reached: " + detail;
    case CURLE_OPERATION_TIMEDOUT:
        // With the tunnel up, the silence was the peer's.
        return tunnelStatus(attempt) == 0
                   ? std::optional("Proxy " + name + " did not answer: " + detail)
                   : std::nullopt;
    case CURLE_PROXY:
        return "Proxy " + name + " failed: " + detail;
    default:
        return std::nullopt;
    }
}

bool connectionFailed(Attempt &attempt, const Way &way)
{
    const Gathered &gathered = attempt.gathered();
    if (way.kind == Way::Kind::proxy || gathered.connected || gathered.failure ||
        refusedTunnel(attempt) != 0) {
        return false;
    }
    switch (attempt.result.value_or(CURLE_COULDNT_CONNECT)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

} // namespace moltiva::curl_detail
