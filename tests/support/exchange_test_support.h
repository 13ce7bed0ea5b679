// What the exchange's tests share: trust in the loopback servers' CA, and an outcome as text.
#pragma once

#include <exception>
#include <regex>
#include <string>

#include "await_task.h"
#include "loopback_server.h"
#include "transfer/http_exchange.h"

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

// A failure text with libcurl's elapsed time ("after 12 ms") made constant, for comparing
// the texts of two attempts.
inline std::string withoutElapsedTime(const std::string &text)
{
    static const std::regex elapsed(R"(after \d+ ms)");
    return std::regex_replace(text, elapsed, "after … ms");
}

} // namespace moltiva::testing
