// The proxies the platform's own setting names for an address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QUrl>

namespace moltiva {

// The entries Qt's system proxy query names for `url`, in its order (Linux: the environment and
// the desktop's setting; Windows: Internet Options, with its bypass list and
// auto-configuration): each "http://host:port" or "socks5h://host:port", never with
// credentials, or nullopt for a direct connection (on Linux also the one Qt appends after any
// proxy, which the transfer does not take). Empty when the setting names no proxy at all
// (only direct connections), which leaves libcurl to read the environment itself. Only the
// scheme, host and port are asked about: an auto-configuration script never sees the path or the
// query. May block (an auto-configuration script is fetched and run): call it off the UI thread.
[[nodiscard]] std::vector<std::optional<std::string>> systemProxiesFor(const QUrl &url);

} // namespace moltiva
