// One logged request to the store's status service.
#include "app/status_service_request.h"

#include <optional>
#include <string_view>

#include "app/console_log.h"
#include "app/encoded_url.h"
#include "core/body_text.h"

namespace moltiva {
namespace {

// The view borrows the reply's bytes, so the reply must live until decoding returns. A missing
// Content-Type is passed on as nullopt, distinct from one that is present but empty.
std::string bodyText(const HttpReply &reply)
{
    const auto contentType = reply.header("Content-Type");
    const auto body =
        std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size()));
    if (!contentType) {
        return decodeBodyText(body, std::nullopt);
    }
    return decodeBodyText(body, std::string_view(contentType->constData(),
                                                 static_cast<std::size_t>(contentType->size())));
}

} // namespace

QCoro::Task<std::string> requestStatusService(const HttpExchange *http, std::string address)
{
    const HttpReply reply = co_await http->get(encodedUrl(address));
    // Logged before decoding, so the status still shows when the body cannot be decoded. An error
    // status is not treated as a failure here.
    consoleLine("Response status: " + std::to_string(reply.status));
    std::string text = bodyText(reply);
    consoleLine("Response body: " + text);
    co_return text;
}

} // namespace moltiva
