// Handing the heap's free memory back to the system.
#pragma once

namespace moltiva {

// Returns the heap's freed pages to the system where the C library keeps them (glibc keeps
// what the start and the first request freed); elsewhere it does nothing.
void returnFreedMemory();

} // namespace moltiva
