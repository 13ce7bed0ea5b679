// What the home screen and its state are built from: the seams main wires to the real thing.
#pragma once

#include <string>

#include "service/clock.h"
#include "service/store_pages.h"
#include "transfer/http_exchange.h"

namespace moltiva {

class DeviceIdentifierProvider;
class PreferenceStore;
class Transfers;

struct HomePageDependencies {
    PreferenceStore *preferences = nullptr;                 // the process's one copy; not owned
    Transfers *transfers = nullptr;                         // the process's one owner; not owned
    DeviceIdentifierProvider *identifierProvider = nullptr; // none installed when null
    HttpOptions http{};
    Clock clock = systemClock();
    std::string storeBaseUrl;
    UrlLauncher openUrl;
};

} // namespace moltiva
