// What the exchange's tests share: trust in the loopback servers' CA, and an outcome as text.
#pragma once

#include <exception>
#include <string>

#include "app/http_exchange.h"
#include "await_task.h"
#include "loopback_server.h"

namespace moltiva::testing {

inline HttpOptions trustingTestCa()
{
    HttpOptions options;
    options.extraCaPem = loopback::LoopbackServer::caCertificate().toPem();
    return options;
}

// "status <code>", the failure's text, or "(did not finish)".
inline std::string outcomeText(const TaskOutcome<HttpReply> &outcome)
{
    if (!outcome.finished) {
        return "(did not finish)";
    }
    if (!outcome.error) {
        return "status " + std::to_string(outcome.value->status);
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception &e) {
        return e.what();
    }
}

} // namespace moltiva::testing
