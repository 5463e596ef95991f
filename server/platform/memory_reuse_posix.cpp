#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantri::platform {

namespace {

#if defined(__GLIBC__)
// Free memory at the top of the heap is kept up to this much before it is returned.
constexpr int kKeptFreeBytes = 64 * 1024 * 1024;
// Blocks up to this size come from the heap (and are reused), larger ones are mapped on
// their own.
constexpr int kLargestHeapBlock = 16 * 1024 * 1024;
#endif

}  // namespace

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vantri::platform
