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

// The body and its Content-Type as plain copies, which share nothing with the reply: they go
// to the decoder's thread.
struct CodedText {
    std::string body;
    std::optional<std::string> contentType;

    [[nodiscard]] std::string decoded() const
    {
        // A missing header is passed on as no value, which the decoder can tell from an empty one.
        if (!contentType) {
            return decodeBodyText(body, std::nullopt);
        }
        return decodeBodyText(body, std::string_view(*contentType));
    }
};

CodedText codedText(const HttpReply &reply)
{
    CodedText coded{.body = reply.body.toStdString(), .contentType = std::nullopt};
    if (const auto contentType = reply.header("Content-Type")) {
        coded.contentType = contentType->toStdString();
    }
    return coded;
}

} // namespace

// The transfers and the preference store are kept by reference and must outlive the service; the
// HTTP options, address and identifier source are its own.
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

// Null until the preferences are open, so a caller that checks the pointer never meets the store's
// exception for use before opening.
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

// Passes the same options and store address that the later request uses, so that the connection
// made ahead fits it.
void StatusService::prepareLookup() const
{
    connectToStatusService(transfers_, http_.options(), storeBaseUrl_);
}

// Returns the reply whatever its status: lookUpStatus() hands the status on to recordFromReply(),
// and resetDevice() throws on one that is not a success.
QCoro::Task<StatusService::StoreReply> StatusService::request(std::string address,
                                                              Reuse reuse) const
{
    const HttpReply reply = co_await http_.get(encodedUrl(address), reuse);
    // Logged before decoding, so the status is on the console even if the body cannot be decoded.
    consoleLine("Response status: " + std::to_string(reply.status));
    // The decoding runs on the worker's thread while this coroutine is suspended, so a large body
    // does not hold up the caller's thread.
    auto decoding = resultOn(decoder_, [coded = codedText(reply)] { return coded.decoded(); });
    std::string text = co_await valueOf(std::move(decoding));
    consoleLine("Response body: " + text);
    // The text is moved out only now, since the line above still needed it.
    co_return StoreReply{reply.status, std::move(text)};
}

} // namespace moltiva
