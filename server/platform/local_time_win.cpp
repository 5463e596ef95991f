/*
 * Converts with localtime_s, whose Windows form takes the result first, then the time.
 */
#include "platform/local_time.h"

namespace vantri::platform {

std::tm local_time(std::time_t t) {
    std::tm out{};
    ::localtime_s(&out, &t);
    return out;
}

}  // namespace vantri::platform
