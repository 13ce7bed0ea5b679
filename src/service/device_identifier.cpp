// The device identifier: derived from the machine id, trimmed, and kept in the preferences.
#include "service/device_identifier.h"

#include <algorithm>
#include <string>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include "core/errors.h"
#include "service/preference_store.h"
#include "stored_value.h"

namespace moltiva {
namespace {

const std::string macKey = "mac";
const std::string unknownMacAddress = "Unknown mac address";

// This program's fixed application id (8559a877-6ef5-4856-9ced-0f971252af1b); changing it
// changes every machine's identifier.
QByteArray applicationId()
{
    return QByteArray::fromHex("8559a8776ef548569ced0f971252af1b");
}

QByteArray machineIdKey(const QByteArray &machineId)
{
    QByteArray digits = machineId;
    digits.replace("-", "");
    const bool hex =
        digits.size() == 32 && std::all_of(digits.begin(), digits.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    return hex ? QByteArray::fromHex(digits) : machineId;
}

char withBits(char byte, unsigned keep, unsigned set)
{
    return static_cast<char>((static_cast<unsigned char>(byte) & keep) | set);
}

// White space as QString::trimmed knows it, and U+FEFF, which a hand edit may leave at
// either end (a byte-order mark pasted in) and which trimmed() keeps.
bool isTrimmedAway(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmed(const std::string &utf8)
{
    const QString text = QString::fromStdString(utf8);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedAway(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmedAway(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

} // namespace

QString appSpecificIdentifier(const QByteArray &machineId)
{
    QByteArray id = QMessageAuthenticationCode::hash(applicationId(), machineIdKey(machineId),
                                                     QCryptographicHash::Sha256)
                        .left(16);
    id[6] = withBits(id[6], 0x0F, 0x40);
    id[8] = withBits(id[8], 0x3F, 0x80);
    return QString::fromLatin1(id.toHex());
}

QCoro::Task<std::optional<QString>> MachineIdentifierProvider::deviceIdentifier()
{
    return valueOf(resultOn(worker_, []() -> std::optional<QString> {
        const QByteArray machineId = QSysInfo::machineUniqueId();
        if (machineId.isEmpty()) {
            return std::nullopt;
        }
        return appSpecificIdentifier(machineId);
    }));
}

QCoro::Task<QString> storedDeviceIdentifier(PreferenceStore *prefs,
                                            DeviceIdentifierProvider *provider)
{
    co_await prefs->open();
    // An identifier of another kind is ignored: it is derived and stored again.
    if (const auto stored = storedText(*prefs, macKey)) {
        co_return trimmed(*stored);
    }
    if (provider == nullptr) {
        // The lookup recovers from it (the stored state); for the footer and the store's pages
        // it ends in the screen's runDetached, as a console line.
        throw GeneralFailure("No device-identifier provider is installed");
    }
    const std::optional<QString> answer = co_await provider->deviceIdentifier();
    const std::string identifier = answer ? answer->toStdString() : unknownMacAddress;
    co_await prefs->setString(macKey, identifier);
    // A clear that ran while the save was pending leaves no entry; what was stored stands.
    co_return trimmed(prefs->getString(macKey).value_or(identifier));
}

} // namespace moltiva
