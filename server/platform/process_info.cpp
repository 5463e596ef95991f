/*
 * Asks the kernel for the process and thread ids and returns them as unsigned 32-bit numbers.
 */
#include "platform/process_info.h"

#include <unistd.h>

namespace vantri::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace vantri::platform
