#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantri::platform {

namespace {

#if defined(__GLIBC__)
// Free memory at the top of a heap is kept up to this much before it is returned.
constexpr int kKeptFreeBytes = 64 * 1024 * 1024;
// Blocks up to this size come from the heaps (and are reused), larger ones are mapped on
// their own.
constexpr int kLargestHeapBlock = 16 * 1024 * 1024;
#endif

}  // namespace

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
#endif
}

}  // namespace vantri::platform
