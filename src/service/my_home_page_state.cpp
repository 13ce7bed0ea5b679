// The home screen's state: its status service, built from the dependencies, and the calls
// handed to it.
#include "service/my_home_page_state.h"

#include "service/detached.h"
#include "service/device_identifier.h"

namespace moltiva {

// Passes the screen's calls to the StatusService it owns; the lookup, identifier and reset tasks
// are returned unawaited, so this object must outlive them.
MyHomePageState::MyHomePageState(HomePageDependencies deps)
    : clock_(std::move(deps.clock)),
      service_(*deps.transfers, std::move(deps.http), std::move(deps.storeBaseUrl),
               *deps.preferences, [prefs = deps.preferences, provider = deps.identifierProvider] {
                   // A null provider is accepted here and fails the call only when no identifier
                   // is stored yet.
                   return moltiva::storedDeviceIdentifier(prefs, provider);
               })
{
}

void MyHomePageState::initState()
{
    runDetached(service_.openPreferences());
}

void MyHomePageState::prepareLookup()
{
    service_.prepareLookup();
}

QCoro::Task<ActivationData> MyHomePageState::getDaysRemaining()
{
    // Passes a copy, so clock_ still serves later lookups.
    return service_.lookUpStatus(clock_);
}

QCoro::Task<QString> MyHomePageState::getMacAddress()
{
    return service_.deviceIdentifier();
}

QCoro::Task<void> MyHomePageState::resetDevice()
{
    return service_.resetDevice();
}

} // namespace moltiva
