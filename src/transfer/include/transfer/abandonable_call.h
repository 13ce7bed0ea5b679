// A blocking call that a transfer may stop waiting for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "transfer/transfer_settings.h"

namespace moltiva {

// Runs `call` on a thread of its own and waits for its result until `limit` passes or the
// transfers stop; nullopt when the wait ends first or `call` throws. A name lookup or a proxy
// query cannot be interrupted, so the thread is then left to finish on its own: it holds only
// `call`, its result slot and `control` (which counts it while it runs), nothing that the
// program's end destroys while it still runs.
template <typename Call>
std::optional<std::invoke_result_t<Call>>
callAbandonable(const std::shared_ptr<TransferControl> &control,
                std::chrono::steady_clock::time_point limit, Call call)
{
    using Result = std::invoke_result_t<Call>;
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Result> result;
        bool finished = false;
    };
    const auto slot = std::make_shared<Slot>();
    control->callStarted();
    try {
        std::thread([slot, control, call = std::move(call)]() mutable {
            std::optional<Result> result;
            try {
                result = call();
            } catch (...) {
                // No result: the caller fails as it does for a call that found nothing.
            }
            {
                const std::lock_guard lock(slot->mutex);
                slot->result = std::move(result);
                slot->finished = true;
                slot->changed.notify_all();
            }
            control->callEnded();
        }).detach();
    } catch (...) {
        control->callEnded();
        throw;
    }
    const TransferControl::Waking waking(*control, [slot] {
        const std::lock_guard lock(slot->mutex);
        slot->changed.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    slot->changed.wait_until(lock, limit, [&] { return slot->finished || control->stopping(); });
    return slot->finished ? slot->result : std::nullopt;
}

} // namespace moltiva
