// Broken-down local time of a calendar time, safe to call from any thread.
#pragma once

#include <ctime>

namespace vantri::platform {

std::tm local_time(std::time_t t);

}  // namespace vantri::platform
