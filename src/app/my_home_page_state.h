// The home screen's state: the preference handle and the answers to the screen's questions.
#pragma once

#include "app/home_page_dependencies.h"
#include "app/http_exchange.h"
#include "app/status_service_request.h"
#include "app/warranty_service.h"

namespace moltiva {

class PreferenceStore;

// The home screen's state: holds the preference handle `prefs` and answers the screen's
// questions from the preferences, the platform and the store's status service (the lookup in
// status_lookup.h, the reset in reset_command.h). It owns no widget, so all of it is tested
// without a window. Of its dependencies it uses all but the URL launcher.
class MyHomePageState final : public WarrantyService {
public:
    explicit MyHomePageState(HomePageDependencies deps);

    // Starts opening the preferences; `prefs` is set when that completes. A failure to open
    // is only logged: every later call opens again and fails on its own.
    void initState() override;

    QCoro::Task<ActivationData> getDaysRemaining() override;
    QCoro::Task<QString> getMacAddress() override;
    QCoro::Task<void> resetDevice() override;

    // The handle, once an open has completed; null before.
    [[nodiscard]] PreferenceStore *prefs() const { return prefs_; }

private:
    QCoro::Task<void> openPrefs();
    // What the lookup and the reset get, with the handle as it is now.
    StatusServiceAccess statusService();

    HomePageDependencies deps_;
    HttpExchange http_;
    PreferenceStore *prefs_ = nullptr;
};

} // namespace moltiva
