// The status service: its parts, the preferences' opening and the one logged request.
#include "service/status_service.h"

#include <optional>
#include <string_view>
#include <utility>

#include "console_log.h"
#include "core/body_text.h"
#include "core/store_urls.h"
#include "encoded_url.h"
#include "service/preference_store.h"

namespace moltiva {
namespace {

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

StatusService::StatusService(Transfers &transfers, HttpOptions http, std::string storeBaseUrl,
                             PreferenceStore &prefs, IdentifierSource identifier)
    : transfers_(transfers), http_(transfers, std::move(http)),
      storeBaseUrl_(std::move(storeBaseUrl)), prefs_(prefs), identifier_(std::move(identifier))
{
}

QCoro::Task<void> StatusService::openPreferences()
{
    co_await prefs_.open();
}

PreferenceStore *StatusService::prefs() const
{
    return prefs_.isOpen() ? &prefs_ : nullptr;
}

void connectToStatusService(Transfers &transfers, const HttpOptions &http,
                            const std::string &storeBaseUrl)
{
    // Any identifier gives the same origin.
    HttpExchange(transfers, http).connectAhead(encodedUrl(statusGetUrl(storeBaseUrl, "")));
}

void StatusService::prepareLookup() const
{
    connectToStatusService(transfers_, http_.options(), storeBaseUrl_);
}

QCoro::Task<StatusService::StoreReply> StatusService::request(std::string address,
                                                              Reuse reuse) const
{
    const HttpReply reply = co_await http_.get(encodedUrl(address), reuse);
    consoleLine("Response status: " + std::to_string(reply.status));
    std::string text = bodyText(reply);
    consoleLine("Response body: " + text);
    co_return StoreReply{reply.status, std::move(text)};
}

} // namespace moltiva
