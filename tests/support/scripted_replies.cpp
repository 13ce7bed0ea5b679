// Scripted replies: a table from path to reply, shared by copies.
#include "scripted_replies.h"

namespace moltiva::testing {

using loopback::Reply;
using loopback::Request;

ScriptedReplies::ScriptedReplies() : routes_(std::make_shared<QHash<QByteArray, Reply>>()) {}

void ScriptedReplies::on(const QByteArray &path, Reply reply)
{
    routes_->insert(path, std::move(reply));
}

Reply ScriptedReplies::operator()(const Request &request) const
{
    const auto found = routes_->constFind(request.path());
    if (found == routes_->cend()) {
        return Reply::withStatus(404, "Not Found", "no reply scripted for " + request.path());
    }
    return *found;
}

} // namespace moltiva::testing
