// The store's status service as the screen's state reaches it: the lookup, the reset and the
// logged request they share.
#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QCoro/QCoroTask>

#include "core/activation_data.h"
#include "service/clock.h"
#include "service/serial_worker.h"
#include "transfer/http_exchange.h"

namespace moltiva {

class PreferenceStore;

// Starts the connection that the next status lookup's request will use (HttpExchange's
// connectAhead), for a service built with these options and this store address. Never blocks;
// may be called before the application object exists.
void connectToStatusService(Transfers &transfers, const HttpOptions &http,
                            const std::string &storeBaseUrl);

// The exchange, the store's address, the process's preference copy and the source of the
// device identifier, and what the screen's state asks of them. Each behaviour has its own
// file: the lookup in status_service_lookup.cpp, the reset in status_service_reset.cpp, the
// request they share in status_service.cpp. The service calls nothing above it.
class StatusService {
public:
    // Yields the device identifier, opening the preferences first (device_identifier.h).
    using IdentifierSource = std::function<QCoro::Task<QString>()>;

    // `transfers` and `prefs` outlive the service, and the service outlives every task it
    // returns.
    StatusService(Transfers &transfers, HttpOptions http, std::string storeBaseUrl,
                  PreferenceStore &prefs, IdentifierSource identifier);

    // Opens the preferences; a failure fails the task and leaves them unopened.
    QCoro::Task<void> openPreferences();

    // The preferences once an open has completed; null before.
    [[nodiscard]] PreferenceStore *prefs() const;

    QCoro::Task<QString> deviceIdentifier() const { return identifier_(); }

    // connectToStatusService with the service's own options and address: the request itself
    // waits for the identifier, as always. A connection already waiting for it is kept.
    void prepareLookup() const;

    // Opens the preferences (a failure fails the lookup), logs the identifier, asks the
    // store's status service for the device's record and logs the reply; a record the reply
    // holds is returned and kept in the preferences ("firstActivation", "active", saved on
    // their own). A success status with an empty body gives the default record: its
    // registration window starts at defaultFirstActivationMs(now), nothing active. When the
    // identifier or a record cannot be had (GeneralFailure: the network, a body that gives no
    // record, an error status without one; core/status_reply.h; read on the service's worker),
    // "Exception <what>" is logged
    // and the last known state in the preferences wins over the default record (a stored value
    // of another kind is ignored). The record is logged last.
    QCoro::Task<ActivationData> lookUpStatus(Clock clock);

    // Logs "PRESSED", empties the preference copy at once (its save runs on its own; unopened
    // preferences are a programming error), obtains the identifier again and asks the store's
    // status service to reset the device's record, logging the reply. A status outside
    // 200-299 is the reset's failure (GeneralFailure), as a reply that never came.
    QCoro::Task<void> resetDevice();

private:
    // A reply as the service reads it: its status and its body decoded to text.
    struct StoreReply {
        int status = 0;
        std::string text;
    };

    // GETs `address` (percent-encoded) and logs "Response status: <code>" and
    // "Response body: <text>", then returns the status and the body as text, decoded as its
    // Content-Type says, on the service's worker. GeneralFailure when no whole reply arrives or its
    // body cannot be decoded (after the status line has been logged). Only a request that is safe
    // to repeat may reuse the connection made ahead.
    QCoro::Task<StoreReply> request(std::string address, Reuse reuse) const;

    Transfers &transfers_;

    HttpExchange http_;
    std::string storeBaseUrl_;
    PreferenceStore &prefs_;
    IdentifierSource identifier_;
    // Decodes replies off the UI thread: a record that arrives before the window's first
    // paint then costs that paint nothing. Mutable: the const requests post to it.
    mutable SerialWorker decoder_;
};

} // namespace moltiva
