// Which message the status view shows for a record, its buttons, and the date text in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <QString>

#include "core/activation_data.h"
#include "core/registration_window.h"
#include "screen/colours.h"
#include "service/store_pages.h"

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

struct MessageButton {
    QString label;
    ButtonLook look;
    StorePage page;
};

// The buttons under a message, top to bottom, each with its look: the ticket page for an active
// service; the registration page and the privacy policy for registration; none once the window
// is over. Every message's text has the same colour; colours.h gives the text and each look
// their colours.
std::vector<MessageButton> buttonsFor(StatusKind kind);

// The local calendar date of an instant (milliseconds since the epoch) as "dd/MM/yyyy",
// always with the digits 0-9. An instant further than datedRangeMs from the epoch has no date:
// the text is empty.
QString localDateText(std::int64_t millisecondsSinceEpoch);

} // namespace moltiva
