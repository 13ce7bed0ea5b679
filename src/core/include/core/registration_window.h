// The 30-day registration window: its length, when it is over, its last day, and where the
// default record starts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace moltiva {

// A device can be registered for 30 days after its first activation: exactly this many
// microseconds, with no calendar arithmetic.
inline constexpr std::chrono::microseconds registrationWindow{2'592'000'000'000};

// Instants (milliseconds since the epoch) further than this from the epoch have no calendar
// date.
inline constexpr std::int64_t datedRangeMs = 8'640'000'000'000'000;

// Whether the window opened at `firstActivationMs` is over at `now`: `now` strictly later than
// firstActivation + the window, compared to the microsecond.
bool registrationWindowOver(std::int64_t firstActivationMs,
                            std::chrono::system_clock::time_point now);

// The instant the window ends, for the date shown; none when the window opens beyond the
// dated range (its end has no date either).
std::optional<std::int64_t> registrationWindowEndMs(std::int64_t firstActivationMs);

// The first activation of the record used when the store gives none: `now` minus the window,
// in whole milliseconds.
std::int64_t defaultFirstActivationMs(std::chrono::system_clock::time_point now);

} // namespace moltiva
