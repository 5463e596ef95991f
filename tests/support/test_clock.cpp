/*
 * Derives both clocks from start times taken once plus one common shift, so they move together.
 */
#include "support/test_clock.h"

#include "core/text/time_text.h"

namespace vantri::test {

TestClock::TestClock()
    : steady_start_(std::chrono::steady_clock::now()),
      wall_start_(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {}

std::string TestClock::wall_text(std::chrono::seconds offset) const {
    return utc_text(wall() + offset);
}

HttpClocks TestClock::clocks() const {
    // The lambdas hold this object's address, so a later advance() shows through them.
    return HttpClocks{[this] { return steady(); }, [this] { return wall(); }};
}

}  // namespace vantri::test
