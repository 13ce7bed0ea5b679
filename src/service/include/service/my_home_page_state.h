// The home screen's state: the status service it owns and the screen's questions it answers.
#pragma once

#include "service/clock.h"
#include "service/home_page_dependencies.h"
#include "service/status_service.h"
#include "service/warranty_service.h"

namespace moltiva {

class PreferenceStore;

// The home screen's state: answers the screen's questions through the one status service it
// owns (status_service.h), which holds the preference handle `prefs`. It owns no widget, so
// all of it is tested without a window. Of its dependencies it uses all but the URL launcher.
class MyHomePageState final : public WarrantyService {
public:
    // `deps.preferences` and `deps.transfers` must be set.
    explicit MyHomePageState(HomePageDependencies deps);

    // Starts opening the preferences; `prefs` is set when that completes. A failure to open
    // is only logged: every later call opens again and fails on its own.
    void initState() override;

    // Connects to the store's status service ahead of the first lookup.
    void prepareLookup() override;

    QCoro::Task<ActivationData> getDaysRemaining() override;
    QCoro::Task<QString> getMacAddress() override;
    QCoro::Task<void> resetDevice() override;

    // The handle, once an open has completed; null before.
    [[nodiscard]] PreferenceStore *prefs() const { return service_.prefs(); }

private:
    Clock clock_;
    StatusService service_;
};

} // namespace moltiva
