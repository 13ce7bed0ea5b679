// The benchmark's builds' start-up trace: one line a moment on standard output, which
// bench_probe reads beside the program's console lines.
#include "transfer/startup_trace.h"

#include <chrono>
#include <cstdio>

namespace moltiva {

void traceStartup(const char *moment) noexcept
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // stdio's lock keeps the line whole beside the program's own console lines.
    std::printf("trace %s %lld\n", moment,
                static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
}

} // namespace moltiva
