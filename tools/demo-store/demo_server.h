// The demo store on the loopback server: limits, Host check and request log.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "demo_store.h"
#include "loopback_server.h"

namespace moltiva::demo {

// What a demo server that runs for long allows its clients.
struct DemoServerLimits {
    // A connection that has not sent a whole request by then is closed.
    std::chrono::milliseconds requestTimeout{10000};
    // Connections served at a time; more wait until one closes.
    int maxConnections = 64;
};

// The demo store served on 127.0.0.1 (HTTPS with the test certificate, or plain HTTP). It
// keeps no request in memory and applies the limits. Over plain HTTP any web page in the
// user's browser can send it requests (blind requests, or a name of the page's own that
// resolves to 127.0.0.1), so only requests whose Host is 127.0.0.1:<port> or localhost:<port>
// reach the store; others get 421 and change nothing.
class DemoServer {
public:
    using Transport = loopback::LoopbackServer::Transport;
    using LogLine = std::function<void(const std::string &)>;

    // Port 0 picks a free port. A port that cannot be had: std::runtime_error.
    DemoServer(const DemoStore &store, Transport transport, quint16 port, LogLine log,
               DemoServerLimits limits = {});
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    [[nodiscard]] QString baseUrl() const { return server_->baseUrl(); }
    [[nodiscard]] quint16 port() const { return server_->port(); }
    [[nodiscard]] const loopback::LoopbackServer &server() const { return *server_; }

private:
    [[nodiscard]] StoreAnswer answer(const loopback::Request &request) const;

    const DemoStore &store_;
    Transport transport_;
    LogLine log_;
    std::unique_ptr<loopback::LoopbackServer> server_;
};

} // namespace moltiva::demo
