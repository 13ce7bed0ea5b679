// A loopback server handler that answers each path with a reply set up front.
#pragma once

#include <QHash>
#include <memory>

#include "loopback_server.h"

namespace moltiva::testing {

// A handler that answers by path (the query is ignored) with replies set up front; unknown
// paths get 404. Copies share one script, so replies can be set after the server has a copy.
class ScriptedReplies {
public:
    ScriptedReplies();

    void on(const QByteArray &path, loopback::Reply reply);
    loopback::Reply operator()(const loopback::Request &request) const;

private:
    std::shared_ptr<QHash<QByteArray, loopback::Reply>> routes_;
};

} // namespace moltiva::testing
