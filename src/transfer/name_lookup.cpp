// The addresses of a name: the system's lookup, or a test's resolve list.
#include "name_lookup.h"

#include <algorithm>
#include <memory>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace moltiva {

// Turns a host and port into numeric address texts. The first `resolve` entry that matches answers
// alone, even with an empty list, and the system is then not asked. Otherwise getaddrinfo's
// results are kept in order without repeats; the port plays no part there.
std::vector<std::string> addressesOf(const std::vector<std::string> &resolve,
                                     const std::string &host, int port)
{
    // The closing colon makes the port match whole: "a.test:80:" does not match an entry for
    // "a.test:8080:".
    const std::string prefix = host + ':' + std::to_string(port) + ':';
    for (const std::string &entry : resolve) {
        if (entry.rfind(prefix, 0) == 0) {
            std::vector<std::string> addresses;
            std::string_view rest = std::string_view(entry).substr(prefix.size());
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                addresses.emplace_back(rest.substr(0, comma));
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            }
            return addresses;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo *at = found; at != nullptr; at = at->ai_next) {
        char text[NI_MAXHOST] = {};
        if (getnameinfo(at->ai_addr, static_cast<socklen_t>(at->ai_addrlen), text, sizeof text,
                        nullptr, 0, NI_NUMERICHOST) != 0) {
            // An address that cannot be written as text is skipped; the others still count.
            continue;
        }
        std::string address = at->ai_family == AF_INET6 ? '[' + std::string(text) + ']' : text;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

} // namespace moltiva
