// The proxy the platform's own setting names for an address.
#pragma once

#include <optional>
#include <string>

#include <QUrl>

namespace moltiva {

// The proxy Qt's system proxy query names for `url` (Linux: the environment and the desktop's
// setting; Windows: Internet Options, with its bypass list and auto-configuration), as
// "http://host:port" or "socks5h://host:port" and never with credentials. Nullopt when it
// names none, which leaves libcurl to read the environment itself. Only the scheme, host and
// port are asked about: an auto-configuration script never sees the path or the query. May
// block (an auto-configuration script is fetched and run): call it off the UI thread.
[[nodiscard]] std::optional<std::string> systemProxyFor(const QUrl &url);

} // namespace moltiva
