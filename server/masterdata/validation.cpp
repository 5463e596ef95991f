/*
 * Guards that throw on the first bad value, so in a series of calls the earliest failure decides
 * the message.
 */
#include "masterdata/validation.h"

#include "core/app_error.h"

namespace vantri {

void require_text(const std::string& value, const char* message) {
    if (value.empty()) throw AppError("INVALID_INPUT", message);
}

void require_range(std::int64_t value, std::int64_t min, std::int64_t max, const char* message) {
    if (value < min || value > max) throw AppError("INVALID_INPUT", message);
}

}  // namespace vantri
