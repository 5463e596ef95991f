// Counting what a benchmark allocates through operator new, to report the peak memory of
// one step: this header replaces the global operator new and delete, so a benchmark
// includes it in its one source file. Blocks count with their usable size; what libraries
// take with malloc directly (SQLite's page cache, zlib's window) is not counted.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace vantri::bench {

inline std::atomic<std::size_t> g_live_bytes{0};
inline std::atomic<std::size_t> g_peak_bytes{0};

inline void note_allocation(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t live = g_live_bytes += malloc_usable_size(p);
    std::size_t peak = g_peak_bytes.load();
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
}

// The most that was allocated at once while `work` ran, beyond what was live before it.
template <typename Work>
std::size_t allocation_peak(Work&& work) {
    const std::size_t before = g_live_bytes.load();
    g_peak_bytes = before;
    work();
    return g_peak_bytes.load() - before;
}

}  // namespace vantri::bench

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    vantri::bench::note_allocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    vantri::bench::g_live_bytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
