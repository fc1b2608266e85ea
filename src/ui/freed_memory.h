#pragma once
// Hands the pages of freed memory back to the system: after a large list is gone, the allocator
// would otherwise keep tens of MiB of it for the life of the process.

#ifdef __GLIBC__
#include <malloc.h>
#endif

inline void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
