// Opening the store's pages in the browser; their addresses come from core/store_urls.cpp.
#include "service/store_pages.h"

#include "core/errors.h"
#include "core/store_urls.h"
#include "encoded_url.h"

namespace moltiva {
namespace {

void launch(const UrlLauncher &openUrl, const std::string &address)
{
    // The failure ends where the button's click started the task (runDetached in MyHomePage):
    // a console line; the screen does not change.
    if (!openUrl(encodedUrl(address))) {
        throw GeneralFailure("Could not open " + address + " in the browser");
    }
}

} // namespace

QCoro::Task<void> openStorePage(StorePage page, WarrantyService *service, std::string storeBaseUrl,
                                UrlLauncher openUrl)
{
    if (page == StorePage::privacyPolicy) {
        launch(openUrl, privacyPolicyPageUrl(storeBaseUrl));
        co_return;
    }
    const std::string identifier = (co_await service->getMacAddress()).toStdString();
    launch(openUrl, page == StorePage::ticket ? ticketPageUrl(storeBaseUrl, identifier)
                                              : registrationPageUrl(storeBaseUrl, identifier));
}

} // namespace moltiva
