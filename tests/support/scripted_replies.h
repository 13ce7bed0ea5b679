#pragma once

#include <QHash>
#include <memory>

#include "test_server.h"

namespace moltiva::testing {

// A handler that answers by path (the query is ignored) with replies set up front; unknown
// paths get 404. Copies share one script, so replies can be set after the server has a copy.
class ScriptedReplies {
public:
    ScriptedReplies();

    void on(const QByteArray &path, Reply reply);
    Reply operator()(const Request &request) const;

private:
    std::shared_ptr<QHash<QByteArray, Reply>> routes_;
};

} // namespace moltiva::testing
