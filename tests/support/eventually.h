// eventually: waits for a condition that another thread or process brings about, by
// polling it. The limit only ends a broken run; a passing run goes on as soon as the
// condition holds, so no test depends on how fast the machine is.
#pragma once

#include <chrono>
#include <functional>

namespace vantri::test {

// True as soon as `condition` holds; false when it still does not after `limit`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vantri::test
