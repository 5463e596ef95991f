/*
 * Converts with localtime_r, which fills the caller's struct instead of a shared one.
 */
#include "platform/local_time.h"

namespace vantri::platform {

std::tm local_time(std::time_t t) {
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

}  // namespace vantri::platform
