// The home screen's view of the rest of the program: the calls it makes.
#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include "core/activation_data.h"

namespace moltiva {

// What the home screen asks of the rest of the program. The real implementation talks to the
// preference store, the device-identifier provider and the store's status service; tests use
// a scripted one. Every call may fail; the screen decides what a failure means to the user.
class WarrantyService {
public:
    virtual ~WarrantyService() = default;

    // Starts opening the preferences, without waiting; the file is read on the store's worker,
    // never on the UI thread. The screen calls it once, when it is built.
    virtual void initState() = 0;

    // Starts, without waiting, what the status lookup can do before it is asked for: the
    // connection to the store. The screen calls it once, when it is built, so that the
    // connection overlaps the window's creation (one the program started earlier is kept); it
    // reads no preference and shows nothing.
    virtual void prepareLookup() = 0;

    // The status lookup: completes with the record, or with the last known state when the
    // service cannot be reached; fails on a programming error (e.g. a member of the wrong type).
    virtual QCoro::Task<ActivationData> getDaysRemaining() = 0;

    // The device identifier, obtained from the platform once and kept in the preferences.
    virtual QCoro::Task<QString> getMacAddress() = 0;

    // Clears the local preferences (without waiting for the save), obtains the identifier
    // again and asks the status service to reset the device's record, logging the reply.
    virtual QCoro::Task<void> resetDevice() = 0;
};

} // namespace moltiva
