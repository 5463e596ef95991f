/*
 * Tests and spends the token under one lock, so two callers cannot both spend it.
 */
#include "http/launch_token.h"

#include "core/token.h"

#include <utility>

namespace vantri {

// The deadline is read from clock_, which must therefore stay declared before deadline_.
LaunchToken::LaunchToken(std::string token, SteadyClock clock)
    : token_(std::move(token)), clock_(std::move(clock)), deadline_(clock_() + kLifetime) {}

bool LaunchToken::check(std::string_view presented, bool spend) {
    std::lock_guard lock(mutex_);
    const bool accepted =
        !used_ && !presented.empty() && clock_() <= deadline_ && constant_time_equals(presented, token_);
    if (accepted && spend) used_ = true;
    return accepted;
}

}  // namespace vantri
