// The clock the program reads "now" from, and the system's clock behind it.
#pragma once

#include <chrono>
#include <functional>

namespace moltiva {

// The current instant; injected so tests can fix "now".
using Clock = std::function<std::chrono::system_clock::time_point()>;

inline Clock systemClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

} // namespace moltiva
