// The device identifier: where it comes from, how it is derived and where it is kept.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include "service/serial_worker.h"

namespace moltiva {

class PreferenceStore;

// Gives a text that stays the same for this machine across runs, or no value. A platform
// that refuses the request gives "" instead of failing.
class DeviceIdentifierProvider {
public:
    virtual ~DeviceIdentifierProvider() = default;
    virtual QCoro::Task<std::optional<QString>> deviceIdentifier() = 0;
};

// The system's machine id, never sent as it is (it is confidential): the identifier is
// derived from it for this program alone. No machine id: no value. The id is read and the
// identifier derived on a worker of the provider's own, never on the UI thread.
class MachineIdentifierProvider final : public DeviceIdentifierProvider {
public:
    QCoro::Task<std::optional<QString>> deviceIdentifier() override;

private:
    SerialWorker worker_;
};

// The program's own identifier for a machine, derived as an application-specific id:
// HMAC-SHA256 keyed by the machine id (its 16 bytes when it is 32 hex digits, dashes ignored;
// otherwise its bytes as given) over the program's fixed 16-byte id, first 16 bytes, UUID
// version-4 bits set, 32 lower-case hex digits. The machine id cannot be recovered from it.
[[nodiscard]] QString appSpecificIdentifier(const QByteArray &machineId);

// The device identifier under the preference key "mac", trimmed of white space (U+FEFF
// included) at both ends (the file keeps it as given). `prefs` is opened first (at once when it
// is open; a failed open fails the call). Without an identifier stored, the provider is asked
// once, its answer (or "Unknown mac address" for no value) is stored and the save waited for;
// a stored value that is not text counts as none (with an "Exception " line). No provider
// (nullptr): GeneralFailure, nothing stored.
QCoro::Task<QString> storedDeviceIdentifier(PreferenceStore *prefs,
                                            DeviceIdentifierProvider *provider);

} // namespace moltiva
