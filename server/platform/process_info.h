// Identity of the running process and thread, as the operating system numbers them.
#pragma once

#include <cstdint>

namespace vantri::platform {

// The process id of this process.
std::uint32_t current_process_id();

// The kernel's id of the calling thread (not the library's thread handle); stable for
// the thread's life and distinct between live threads.
std::uint32_t current_thread_id();

}  // namespace vantri::platform
