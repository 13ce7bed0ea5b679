// The addresses a name leads to, in the order the system prefers them.
#pragma once

#include <string>
#include <vector>

namespace moltiva {

// The addresses of `host` in the order the system's lookup gives them (RFC 6724's preference),
// each written as libcurl's resolve list takes it ("192.0.2.1", "[2001:db8::1]"); from the
// entry "host:port:address[,address...]" of `resolve` for this host and port when there is
// one. Empty when the lookup fails, which leaves the lookup and its failure text to libcurl.
// Blocks while the system looks the name up: call it off the UI thread. On Windows, Winsock
// must have been started (libcurl's global start does it).
[[nodiscard]] std::vector<std::string> addressesOf(const std::vector<std::string> &resolve,
                                                   const std::string &host, int port);

} // namespace moltiva
