// The store's pages the screen opens in the browser, and the launcher that opens them. Their
// addresses are built by core/store_urls.h.
#pragma once

#include <functional>
#include <string>

#include <QUrl>
#include <QCoro/QCoroTask>

#include "service/warranty_service.h"

namespace moltiva {

// Opens an address in the user's browser; false when it could not. In production this is
// QDesktopServices::openUrl.
using UrlLauncher = std::function<bool(const QUrl &)>;

enum class StorePage { ticket, registration, privacyPolicy };

// Opens one of the store's pages. The ticket and registration pages carry the device
// identifier, so they ask `service` for it first; a failure there opens nothing. The privacy
// policy opens at once. A launcher that reports false fails the task with GeneralFailure.
QCoro::Task<void> openStorePage(StorePage page, WarrantyService *service, std::string storeBaseUrl,
                                UrlLauncher openUrl);

} // namespace moltiva
