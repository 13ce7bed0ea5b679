// The 30-day registration window's rules.
#include "core/registration_window.h"

namespace moltiva {

bool registrationWindowOver(std::int64_t firstActivationMs,
                            std::chrono::system_clock::time_point now)
{
    // Outside the dated range the window ends before or after any clock reading; inside it
    // the sum in microseconds fits in 64 bits.
    if (firstActivationMs < -datedRangeMs) {
        return true;
    }
    if (firstActivationMs > datedRangeMs) {
        return false;
    }
    const auto nowUs =
        std::chrono::floor<std::chrono::microseconds>(now.time_since_epoch()).count();
    return nowUs > firstActivationMs * 1000 + registrationWindow.count();
}

std::optional<std::int64_t> registrationWindowEndMs(std::int64_t firstActivationMs)
{
    if (firstActivationMs > datedRangeMs) {
        return std::nullopt;
    }
    return firstActivationMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(registrationWindow).count();
}

std::int64_t defaultFirstActivationMs(std::chrono::system_clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (now - registrationWindow).time_since_epoch())
        .count();
}

} // namespace moltiva
