// Which message the status view shows for a record, and the date text in it.
#pragma once

#include <chrono>
#include <cstdint>

#include <QString>

#include "core/activation_data.h"
#include "core/registration_window.h"

namespace moltiva {

enum class StatusKind { active, registration, windowOver };

// What the status view shows for a record: which message and its exact text.
struct StatusMessage {
    StatusKind kind;
    QString text;

    friend bool operator==(const StatusMessage &, const StatusMessage &) = default;
};

// The first matching case wins: active, then expired, then the registration window over at
// `now` (registrationWindowOver), else registration.
StatusMessage statusMessageFor(const ActivationData &record,
                               std::chrono::system_clock::time_point now);

// The local calendar date of an instant (milliseconds since the epoch) as "dd/MM/yyyy",
// always with the digits 0-9. An instant further than datedRangeMs from the epoch has no date:
// the text is empty.
QString localDateText(std::int64_t millisecondsSinceEpoch);

} // namespace moltiva
