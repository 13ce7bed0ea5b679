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
#include "stored_value.h"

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
        const StoreReply reply = co_await request(
            statusGetUrl(storeBaseUrl_, identifier.toStdString()), Reuse::connectionMadeAhead);
        auto reading = resultOn(decoder_, [status = reply.status, text = reply.text] {
            return recordFromReply(status, text);
        });
        if (const auto parsed = co_await valueOf(std::move(reading))) {
            record = *parsed;
            runDetached(prefs_.setValues(
                {{firstActivationKey, record.firstActivation()}, {activeKey, record.active()}}));
        }
    } catch (const GeneralFailure &e) {
        // The one place a failed lookup recovers: the last known state wins over the record.
        consoleLine(std::string("Exception ") + e.what());
        if (const auto stored = storedInteger(prefs_, firstActivationKey)) {
            record.setFirstActivation(*stored);
        }
        if (const auto stored = storedBoolean(prefs_, activeKey)) {
            record.setActive(*stored);
        }
    }
    consoleLine(record.toString());
    co_return record;
}

} // namespace moltiva
