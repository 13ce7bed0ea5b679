// The exit handler that ends the program in order when a library calls exit().
#include "transfer/exit_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace moltiva {
namespace {

std::mutex guardMutex;
std::function<void()> guardedEnd; // the living guard's; guarded by guardMutex
// Whether a guard lives; also read without the lock by rearm, which may run on any thread.
std::atomic<bool> armed{false};

extern "C" void runGuard()
{
    std::function<void()> orderlyEnd;
    {
        const std::lock_guard lock(guardMutex);
        if (!armed) {
            return; // the program ended itself, or an earlier registration ran already
        }
        armed = false;
        orderlyEnd = std::exchange(guardedEnd, nullptr);
    }
    if (orderlyEnd) {
        orderlyEnd();
    }
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

ExitGuard::ExitGuard(std::function<void()> orderlyEnd)
{
    {
        const std::lock_guard lock(guardMutex);
        guardedEnd = std::move(orderlyEnd);
        armed = true;
    }
    // Registered once the guard is armed: a library that registers its own handler meanwhile
    // and then calls rearm() registers this one again after it.
    rearm();
}

ExitGuard::~ExitGuard()
{
    const std::lock_guard lock(guardMutex);
    armed = false;
    guardedEnd = nullptr;
}

void ExitGuard::rearm()
{
    if (armed) {
        // A failed registration leaves the earlier ones: the guard then runs a little later.
        static_cast<void>(std::atexit(runGuard));
    }
}

} // namespace moltiva
