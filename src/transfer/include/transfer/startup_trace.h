// Moments of the start-up for the benchmark's timeline (bench/run.sh in its link mode). Only the
// benchmark's builds (BENCH_TRACE) write them; every other build compiles the no-op.
#pragma once

namespace moltiva {

// Writes "trace MOMENT NS" (the steady clock, ns) on standard output in the benchmark's builds;
// does nothing in any other build. `moment` is one word.
void traceStartup(const char *moment) noexcept;

} // namespace moltiva
