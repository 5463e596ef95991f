/*
 * Reads the processor clock of the whole process and cuts it to whole milliseconds: 1 s and
 * 2999999 ns give 1002.
 */
#include "platform/process_cpu_time.h"

#include <ctime>

namespace vantri::platform {

std::chrono::milliseconds process_cpu_time() {
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                                 std::chrono::nanoseconds(used.tv_nsec));
}

}  // namespace vantri::platform
