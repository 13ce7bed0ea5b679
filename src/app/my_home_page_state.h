#pragma once

#include <string>

#include "app/clock.h"
#include "app/http_exchange.h"
#include "app/warranty_service.h"

namespace moltiva {

class DeviceIdentifierProvider;
class PreferenceStore;

struct HomePageStateDependencies {
    PreferenceStore *preferences = nullptr;          // the process's one copy; not owned
    DeviceIdentifierProvider *identifierProvider = nullptr; // none installed when null
    HttpOptions http;
    Clock clock = systemClock();
    std::string storeBaseUrl;
};

// The home screen's state: holds the preference handle `prefs` and answers the screen's
// questions from the preferences, the platform and the store's status service. It owns no
// widget, so all of it is tested without a window.
class MyHomePageState final : public WarrantyService {
public:
    explicit MyHomePageState(HomePageStateDependencies deps);

    // Starts opening the preferences; `prefs` is set when that completes. A failure to open
    // is only logged: every later call opens again and fails on its own. The program calls it
    // once the screen is on screen, so the preference file is not read before the first frame.
    void initState();

    QCoro::Task<ActivationData> getDaysRemaining() override;
    QCoro::Task<QString> getMacAddress() override;
    QCoro::Task<void> resetDevice() override;

    // The handle, once an open has completed; null before.
    [[nodiscard]] PreferenceStore *prefs() const { return prefs_; }

private:
    QCoro::Task<void> openPrefs();
    QCoro::Task<ActivationData> lookUp();

    HomePageStateDependencies deps_;
    HttpExchange http_;
    PreferenceStore *prefs_ = nullptr;
};

} // namespace moltiva
