// Handing the heap's free memory back to the system.
#include "app/freed_memory.h"

// Any C++ library header defines __GLIBC__ on glibc; the test below needs one first.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace moltiva {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace moltiva
