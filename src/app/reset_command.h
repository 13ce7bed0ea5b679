// The reset command, whole: Alt+R on the screen, the request that resets the device, and the
// dialog that confirms it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include "app/status_service_request.h"
#include "app/warranty_service.h"

namespace moltiva {

// Binds Alt+R on `screen` (the action "ResetIntent") while the screen's window is the active
// one, wherever the focus is in it: each press runs resetAndConfirm on its own. `service`
// outlives the screen.
void addResetIntent(QWidget *screen, WarrantyService *service);

// Resets the device through `service`, then, if the screen is still there, confirms with the
// "RESETTED" dialog over it (reset_dialog.h). The screen is left as it is; a failed reset
// opens no dialog.
QCoro::Task<void> resetAndConfirm(QPointer<QWidget> screen, WarrantyService *service);

// The network half (WarrantyService::resetDevice): logs "PRESSED", empties the preference copy
// at once (its save runs on its own), obtains the identifier again and asks the store's status
// service to reset the device's record, logging the reply.
QCoro::Task<void> requestDeviceReset(StatusServiceAccess store);

} // namespace moltiva
