#pragma once

#include <chrono>

namespace moltiva {

// A device can be registered for 30 days after its first activation: exactly this many
// microseconds, with no calendar arithmetic.
inline constexpr std::chrono::microseconds registrationWindow{2'592'000'000'000};

} // namespace moltiva
