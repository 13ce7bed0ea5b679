// One request to the store's status service, with its reply logged on the console.
#pragma once

#include <string>

#include <QCoro/QCoroTask>

#include "app/http_exchange.h"
#include "app/warranty_service.h"

namespace moltiva {

class PreferenceStore;

// What the status lookup and the reset need to talk to the store's status service.
struct StatusServiceAccess {
    const HttpExchange *http = nullptr;
    WarrantyService *identifierSource = nullptr; // asked for getMacAddress()
    PreferenceStore *prefs = nullptr;            // opened; null is a programming error
    std::string storeBaseUrl;
};

// GETs `address` (percent-encoded) and logs "Response status: <code>" and
// "Response body: <text>", then returns the body as text, decoded as its Content-Type says.
// GeneralFailure when no whole reply arrives or its body cannot be decoded (after the status
// line has been logged). `http` outlives the request.
QCoro::Task<std::string> requestStatusService(const HttpExchange *http, std::string address);

} // namespace moltiva
