// The no-progress limit and the body's pace, measured on what the callbacks gathered.
#include "running_limits.h"

#include <algorithm>

namespace moltiva::curl_detail {

std::optional<std::string> brokenLimit(Gathered &gathered, const TransferSettings &settings,
                                       const std::string &host, SteadyClock::time_point now,
                                       SteadyClock::duration &wait)
{
    if (now - gathered.lastProgress >= settings.inactivity) {
        return "No progress from " + host + " for " + std::to_string(settings.inactivity.count()) +
               " ms";
    }
    wait = std::min<SteadyClock::duration>(wait, gathered.lastProgress + settings.inactivity - now);
    if (gathered.paceSince) {
        // A trickle would hold the reply until the deadline: the body must keep a
        // pace over each window once the head is whole.
        const auto window = settings.bodyPaceWindow;
        if (now - *gathered.paceSince >= window) {
            const auto least =
                settings.slowestBody * static_cast<std::size_t>(window.count()) / 1000;
            if (gathered.paceBytes < least) {
                return "The reply from " + host + " arrives slower than " +
                       std::to_string(settings.slowestBody) + " bytes/s";
            }
            gathered.paceSince = now;
            gathered.paceBytes = 0;
        }
        wait = std::min<SteadyClock::duration>(wait, *gathered.paceSince + window - now);
    }
    return std::nullopt;
}

} // namespace moltiva::curl_detail
