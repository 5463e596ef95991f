// Process set-up of the memory allocator. A large answer (a report of every item in every
// warehouse) allocates some megabytes on the worker thread that serves it; freed memory
// is kept for the next request instead of going back to the system at once, where each
// later request would fault it in again. Call once at process start, before the threads.
#pragma once

namespace vantri::platform {

void keep_freed_memory_for_reuse();

}  // namespace vantri::platform
