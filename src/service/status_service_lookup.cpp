// The status lookup: the store's record, or the last known state when the store fails. Its
// request's time limits are the exchange's (HttpOptions, transfer/http_options.h).
#include "service/status_service.h"

#include <string>

#include "console_log.h"
#include "core/errors.h"
#include "core/registration_window.h"
#include "core/status_reply.h"
#include "core/store_urls.h"
#include "service/detached.h"
#include "service/preference_store.h"

namespace moltiva {
namespace {

const std::string firstActivationKey = "firstActivation";
const std::string activeKey = "active";

} // namespace

QCoro::Task<ActivationData> StatusService::lookUpStatus(Clock clock)
{
    co_await prefs_.open();
    ActivationData record(defaultFirstActivationMs(clock()), false, false);
    try {
        const QString identifier = co_await identifier_();
        consoleLine(identifier);
        const std::string body = co_await request(
            statusGetUrl(storeBaseUrl_, identifier.toStdString()), Reuse::connectionMadeAhead);
        // A value that is not an object, or a member of the wrong type, is a TypeError: it
        // is not recovered from here, so the lookup fails.
        if (const auto parsed = recordFromBodyText(body)) {
            record = *parsed;
            runDetached(prefs_.setValues(
                {{firstActivationKey, record.firstActivation()}, {activeKey, record.active()}}));
        }
    } catch (const GeneralFailure &e) {
        // The one place a failed lookup recovers: the last known state wins over the record.
        consoleLine(std::string("Exception ") + e.what());
        if (prefs_.contains(firstActivationKey)) {
            record.setFirstActivation(*prefs_.getInt(firstActivationKey));
        }
        if (prefs_.contains(activeKey)) {
            record.setActive(*prefs_.getBool(activeKey));
        }
    }
    consoleLine(record.toString());
    co_return record;
}

} // namespace moltiva
