#include "platform/memory_reuse.h"

#include <windows.h>

namespace vantri::platform {

// The process heap serves every thread, and its low-fragmentation front end keeps freed
// blocks for reuse already; there is nothing to tune at start.
void keep_freed_memory_for_reuse() {}

void return_freed_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace vantri::platform
