// The reset command's request: the local preferences emptied and the store's record reset.
// Alt+R and the confirming dialog belong to the screen (my_home_page.cpp).
#include "service/status_service.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "console_log.h"
#include "core/errors.h"
#include "core/status_reply.h"
#include "core/store_urls.h"
#include "service/detached.h"
#include "service/preference_store.h"

namespace moltiva {

QCoro::Task<void> StatusService::resetDevice()
{
    consoleLine(std::string_view("PRESSED"));
    if (!prefs_.isOpen()) {
        throw std::logic_error("reset: the preferences were never opened");
    }
    // The copy is empty at once; the save runs on its own.
    runDetached(prefs_.clear());
    const QString identifier = co_await identifier_();
    // A reset is never sent twice: not on the connection made ahead for the lookup.
    const StoreReply reply =
        co_await request(statusResetUrl(storeBaseUrl_, identifier.toStdString()), Reuse::never);
    // Only a success status says the store reset the record; anything else is not confirmed.
    // This failure, like a request's, ends where Alt+R started the reset (runDetached in
    // MyHomePage): a console line, and no dialog.
    if (!isSuccessStatus(reply.status)) {
        throw GeneralFailure("The store did not reset the device: status " +
                             std::to_string(reply.status));
    }
}

} // namespace moltiva
