/*
 * Polls the condition about once a millisecond; it is tested before the deadline, so even a zero
 * limit gives it one try.
 */
#include "support/eventually.h"

#include <thread>

namespace vantri::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vantri::test
