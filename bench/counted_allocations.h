// Counts what the program allocates through operator new, for benchmarks that report the
// memory a step took: g_live is the bytes held now, g_peak the most held since it was last
// set. A step's peak is g_peak after it minus g_live before it, with g_peak set to g_live
// first. Replaces the global operator new and delete, so exactly one source file of a
// benchmark program includes it. SQLite's own allocations are not counted.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vantri::bench {

inline std::atomic<std::size_t> g_live{0};
inline std::atomic<std::size_t> g_peak{0};

inline void note_allocation(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t live = g_live += malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

}  // namespace vantri::bench

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    vantri::bench::note_allocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    vantri::bench::g_live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
