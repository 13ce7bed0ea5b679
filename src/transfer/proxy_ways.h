// The ways through the platform's proxies, in the order tried, and a failed proxy's texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moltiva::curl_detail {

class Attempt;

// One way to the peer, as the platform's proxy setting names it.
struct Way {
    enum class Kind {
        unnamed, // the setting names no proxy: libcurl reads the environment itself
        direct,  // a direct connection, named among proxies
        proxy,
    };
    Kind kind = Kind::unnamed;
    std::string proxy;

    // The proxy as a failure text names it: its host and port, or where it came from.
    std::string proxyName() const
    {
        if (kind != Kind::proxy) {
            return "named by the environment";
        }
        constexpr std::string_view http = "http://";
        return proxy.starts_with(http) ? proxy.substr(http.size()) : proxy;
    }
};

// The ways the platform's proxy setting names, in its order, where a proxy is never bypassed:
// a direct entry after a proxy is dropped. Qt's libproxy back end (Linux) appends one whenever
// libproxy names no direct connection, so a fixed proxy comes back as "proxy, direct", just as
// a PAC's "PROXY p; DIRECT" does; on Windows WinHTTP ends a PAC's list at its first DIRECT, and
// Qt names a direct connection only alone. A direct entry before any proxy is the setting's own.
std::vector<Way> waysOf(const std::vector<std::optional<std::string>> &entries);

// The text of an attempt that ended at its proxy, before any tunnel to the peer was up: a
// refused tunnel, or a proxy that cannot be reached or did not answer. Nothing otherwise.
std::optional<std::string> proxyFailure(Attempt &attempt, const Way &way,
                                        const std::string &detail);

// Whether an attempt ended before its way led anywhere, so that the next way may be tried. A
// proxy the setting named ends the transfer however it failed (refused, unreachable, silent):
// the way after it is never a way around it.
bool connectionFailed(Attempt &attempt, const Way &way);

} // namespace moltiva::curl_detail
