// Process set-up of the memory allocator, and giving freed memory back. A large answer
// (a report of every item in every warehouse) allocates some megabytes on the worker
// thread that serves it; while requests keep coming, freed memory is kept for the next
// one instead of going back to the system at once, where each later request would fault
// it in again. Every thread allocates from the one process heap, so that
// `return_freed_memory` (called once the server has gone quiet) gives back all that is
// free: a heap per thread would each keep its share until that thread next frees.
#pragma once

namespace vantri::platform {

// Once at process start, before the threads.
void keep_freed_memory_for_reuse();

// Returns the free memory of the heap to the system. Safe on any thread at any time.
void return_freed_memory();

}  // namespace vantri::platform
