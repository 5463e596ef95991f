// IdleMemoryReturn: gives the heap's free memory back to the system once the server has
// served nothing for a quiet time. While requests keep coming, freed memory stays for the
// next ones (see platform/memory_reuse.h); after a burst (a run of large reports, refused
// uploads) the idle process shrinks back. Each connection is served between `begin` and
// `end`; a thread of its own waits for the quiet time after the last `end` with none in
// progress, and stops with the object. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vantri {

class IdleMemoryReturn {
public:
    explicit IdleMemoryReturn(std::chrono::milliseconds quiet);
    ~IdleMemoryReturn();
    IdleMemoryReturn(const IdleMemoryReturn&) = delete;
    IdleMemoryReturn& operator=(const IdleMemoryReturn&) = delete;

    void begin();
    void end();

private:
    void run();

    const std::chrono::milliseconds quiet_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t in_progress_ = 0;
    std::uint64_t served_ = 0;  // ends so far
    std::uint64_t returned_at_ = 0;  // served_ when memory was last given back
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantri
