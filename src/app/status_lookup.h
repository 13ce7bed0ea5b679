// The status lookup and its fallback to the last known state.
#pragma once

#include <chrono>

#include <QCoro/QCoroTask>

#include "app/status_service_request.h"
#include "core/activation_data.h"

namespace moltiva {

// Logs the identifier, asks the store's status service for the device's record and logs the
// reply; a record the reply holds is returned and kept in the preferences ("firstActivation",
// "active", saved on their own). A reply without a record gives the default record: its
// registration window starts at defaultFirstActivationMs(now), nothing active. When the
// identifier or the reply cannot be had (GeneralFailure), "Exception <what>" is logged and the
// last known state in the preferences wins over the default record. The record is logged last.
// A value of the wrong JSON type fails the lookup (it is a programming error, not recovered).
QCoro::Task<ActivationData> lookUpStatus(StatusServiceAccess store,
                                         std::chrono::system_clock::time_point now);

} // namespace moltiva
