// Asking Qt's system proxy query, and naming its answer the way libcurl takes it.
#include "system_proxy.h"

#include <algorithm>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

#include "transfer/startup_trace.h"

namespace moltiva {
namespace {

// A host containing a colon is an IPv6 address and gets brackets, so that its own colons stay
// apart from the one before the port: "::1" with 8080 gives "[::1]:8080", while "proxy.lan" with
// 3128 gives "proxy.lan:3128".
std::string hostAndPort(const QNetworkProxy &proxy)
{
    std::string host = proxy.hostName().toStdString();
    if (host.find(':') != std::string::npos) {
        host = '[' + host + ']';
    }
    return host + ':' + std::to_string(proxy.port());
}

} // namespace

std::vector<std::optional<std::string>> systemProxiesFor(const QUrl &url)
{
    // The query gets a fresh URL, so a user name or password in `url` stays out of it too.
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    std::vector<std::optional<std::string>> entries;
    for (const QNetworkProxy &proxy :
         QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(origin))) {
        // Stays empty for NoProxy, so a direct route is an entry of its own and keeps its place in
        // the order.
        std::optional<std::string> entry;
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            break;
        case QNetworkProxy::HttpProxy:
            entry = "http://" + hostAndPort(proxy);
            break;
        case QNetworkProxy::Socks5Proxy:
            entry = "socks5h://" + hostAndPort(proxy);
            break;
        default:
            // A kind libcurl cannot be told about (an FTP or caching-only proxy) is no route.
            continue;
        }
        // Keeps the first of equal entries: A, direct, A becomes A, direct.
        if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
            entries.push_back(std::move(entry));
        }
    }
    // A list holding just the direct entry becomes empty here, while A, direct stays whole.
    const bool namesAProxy = std::any_of(entries.begin(), entries.end(),
                                         [](const auto &entry) { return entry.has_value(); });
    if (!namesAProxy) {
        entries.clear();
    }
    traceStartup("proxy");
    return entries;
}

} // namespace moltiva
