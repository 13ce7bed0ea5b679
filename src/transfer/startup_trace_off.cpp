// Every build but the benchmark's: the start-up trace does nothing.
#include "transfer/startup_trace.h"

namespace moltiva {

void traceStartup(const char *) noexcept {}

} // namespace moltiva
