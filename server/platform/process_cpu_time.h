// The processor time this process has used, all its threads together: a measure of work
// done that stands still while every thread waits (on a disk that does not answer, say).
#pragma once

#include <chrono>

namespace vantri::platform {

// User and system time of the whole process since it started; zero when the system will
// not tell.
std::chrono::milliseconds process_cpu_time();

}  // namespace vantri::platform
