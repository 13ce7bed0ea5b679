// The home screen's state: opens the preferences and hands the lookup and the reset their parts.
#include "app/my_home_page_state.h"

#include "app/detached.h"
#include "app/device_identifier.h"
#include "app/preference_store.h"
#include "app/reset_command.h"
#include "app/status_lookup.h"

namespace moltiva {

MyHomePageState::MyHomePageState(HomePageDependencies deps)
    : deps_(std::move(deps)), http_(deps_.http)
{
}

void MyHomePageState::initState()
{
    runDetached(openPrefs());
}

StatusServiceAccess MyHomePageState::statusService()
{
    return {.http = &http_,
            .identifierSource = this,
            .prefs = prefs_,
            .storeBaseUrl = deps_.storeBaseUrl};
}

QCoro::Task<void> MyHomePageState::openPrefs()
{
    prefs_ = co_await deps_.preferences->open();
}

QCoro::Task<QString> MyHomePageState::getMacAddress()
{
    prefs_ = co_await deps_.preferences->open();
    co_return co_await moltiva::getMacAddress(prefs_, deps_.identifierProvider);
}

QCoro::Task<ActivationData> MyHomePageState::getDaysRemaining()
{
    prefs_ = co_await deps_.preferences->open();
    // Named apart from the co_await: g++ 12 freed such an aggregate twice when it was a
    // temporary in the co_await expression.
    StatusServiceAccess store = statusService();
    co_return co_await lookUpStatus(std::move(store), deps_.clock());
}

QCoro::Task<void> MyHomePageState::resetDevice()
{
    return requestDeviceReset(statusService());
}

} // namespace moltiva
