// Asking Qt's system proxy query, and naming its answer the way libcurl takes it.
#include "app/system_proxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace moltiva {
namespace {

std::string hostAndPort(const QNetworkProxy &proxy)
{
    std::string host = proxy.hostName().toStdString();
    // A colon in the host means an IPv6 address, which needs brackets to keep it apart from the
    // port: "::1" with 8080 becomes "[::1]:8080".
    if (host.find(':') != std::string::npos) {
        host = '[' + host + ']';
    }
    return host + ':' + std::to_string(proxy.port());
}

} // namespace

std::optional<std::string> systemProxyFor(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    // Candidates come in order of preference; the first kind handled here wins.
    for (const QNetworkProxy &proxy :
         QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(origin))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            // A direct connection ranked first ends the search, even if proxies follow.
            return std::nullopt;
        case QNetworkProxy::HttpProxy:
            return "http://" + hostAndPort(proxy);
        case QNetworkProxy::Socks5Proxy:
            // With socks5h the proxy resolves the host name.
            return "socks5h://" + hostAndPort(proxy);
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace moltiva
