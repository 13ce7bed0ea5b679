// The status view's message for a record, its buttons, and the local date text it shows.
#include "screen/status_message.h"

#include <cstdlib>
#include <stdexcept>

#include <QDate>
#include <QDateTime>

namespace moltiva {
namespace {

// Turns a record into the exact Italian sentence to show, and a message kind into its buttons. The
// record's state picks the kind, a helper for that kind composes the text, and dates in it go
// through localDateText, which checks the range here before converting. Nothing is kept between
// calls, so equal records at the same instant give equal messages in the same time zone.
bool convertible(std::int64_t ms)
{
    return ms >= -datedRangeMs && ms <= datedRangeMs;
}

// The width is a minimum: 7 at width 2 gives "07", while a five-digit year at width 4 stays whole.
QString zeroPadded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString activeText(const ActivationData &record)
{
    // An absent brand or serial becomes an empty string, so the sentence is still built around it.
    const auto text = [](const std::optional<std::string> &value) {
        return value ? QString::fromStdString(*value) : QString();
    };
    return QStringLiteral("Pickup & Return attiva su ") + text(record.brand()) + QLatin1Char(' ') +
           text(record.serial()) + QStringLiteral(" fino al ") +
           localDateText(record.expiration().value_or(0));
}

QString registrationText(std::int64_t firstActivationMs)
{
    // Without a window end the sentence simply stops after "ENTRO IL ". Upper-casing the whole
    // text leaves the date's digits and slashes as they are.
    const auto end = registrationWindowEndMs(firstActivationMs);
    const QString endDate = end ? localDateText(*end) : QString();
    return (QStringLiteral("Registra il tuo prodotto per attivare la garanzia con formula "
                           "pickup & return entro il ") +
            endDate)
        .toUpper();
}

} // namespace

StatusMessage statusMessageFor(const ActivationData &record,
                               std::chrono::system_clock::time_point now)
{
    if (record.active()) {
        return {StatusKind::active, activeText(record)};
    }
    // Reached only for a record that is not active; the window is not even checked once the record
    // is expired.
    if (record.expired() || registrationWindowOver(record.firstActivation(), now)) {
        return {StatusKind::windowOver,
                QStringLiteral("Il tempo per attivare la garanzia Moltiva è terminato")};
    }
    return {StatusKind::registration, registrationText(record.firstActivation())};
}

std::vector<MessageButton> buttonsFor(StatusKind kind)
{
    switch (kind) {
    case StatusKind::active:
        return {{QStringLiteral("APRI TICKET ASSISTENZA"), ButtonLook::filled, StorePage::ticket}};
    case StatusKind::registration:
        return {{QStringLiteral("REGISTRA"), ButtonLook::filled, StorePage::registration},
                {QStringLiteral("Privacy Policy"), ButtonLook::text, StorePage::privacyPolicy}};
    case StatusKind::windowOver:
        return {};
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    throw std::logic_error("unknown status kind");
}

QString localDateText(std::int64_t millisecondsSinceEpoch)
{
    if (!convertible(millisecondsSinceEpoch)) {
        return {};
    }
    const QDate date = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch, Qt::LocalTime).date();
    if (!date.isValid()) {
        return {};
    }
    // Built from numbers, not through a locale, so the digits are 0-9 everywhere. Years
    // before 1 are numbered as ISO 8601 does (1 BC is year 0), where Qt skips year 0.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    const QString sign = year < 0 ? QStringLiteral("-") : QString();
    // The sign stands outside the padding because a padded width would count it: 5 March 44 BC is
    // year -44 in Qt, -43 here, and reads "05/03/-0043".
    return zeroPadded(date.day(), 2) + QLatin1Char('/') + zeroPadded(date.month(), 2) +
           QLatin1Char('/') + sign + zeroPadded(std::abs(year), 4);
}

} // namespace moltiva
