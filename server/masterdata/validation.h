// The checks that master-data services run on a record before any transaction. Each
// raises AppError INVALID_INPUT with the given message when it fails.
#pragma once

#include <cstdint>
#include <string>

namespace vantri {

// Fails for an empty text; nothing is trimmed, so blanks pass.
void require_text(const std::string& value, const char* message);

// Fails outside min..max (inclusive).
void require_range(std::int64_t value, std::int64_t min, std::int64_t max, const char* message);

}  // namespace vantri
