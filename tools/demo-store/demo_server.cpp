// The demo server: the loopback server wired to the store's rules.
#include "demo_server.h"

#include <utility>

namespace moltiva::demo {
namespace {

using loopback::Reply;
using loopback::Request;

bool namesThisServer(const Request &request, quint16 port)
{
    const std::optional<QByteArray> host = request.header("Host");
    if (!host) {
        return false;
    }
    const QByteArray suffix = ':' + QByteArray::number(port);
    for (const char *name : {"127.0.0.1", "localhost"}) {
        if (host->compare(QByteArray(name) + suffix, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// The handler captures this and reads the store by reference, so the store must outlive the
// server. server_ is the last member, so what the handler uses exists before it and is destroyed
// after it.
DemoServer::DemoServer(const DemoStore &store, Transport transport, quint16 port, LogLine log,
                       DemoServerLimits limits)
    : store_(store), transport_(transport), log_(std::move(log)),
      server_(std::make_unique<loopback::LoopbackServer>(
          [this](const Request &request) {
              StoreAnswer answered = answer(request);
              log_(requestLogLine(request, answered));
              return answered.reply;
          },
          transport, port))
{
    server_->setKeepRequests(false);
    server_->setRequestTimeout(limits.requestTimeout);
    server_->setMaxConnections(limits.maxConnections);
}

// Runs inside the handler, which logs the result whichever branch made it, so a 421 appears in the
// log too. Over HTTPS the Host is not looked at.
StoreAnswer DemoServer::answer(const Request &request) const
{
    if (transport_ == Transport::Http && !namesThisServer(request, server_->port())) {
        Reply reply = Reply::withStatus(
            421, "Misdirected Request",
            "This store answers only at 127.0.0.1:" + QByteArray::number(server_->port()) +
                " and localhost:" + QByteArray::number(server_->port()) + ".\n");
        reply.headers.emplaceBack("Content-Type", "text/plain; charset=UTF-8");
        return {reply, "Host is not this server"};
    }
    return store_.answer(request);
}

} // namespace moltiva::demo
