// Identity of the running process and thread, as the operating system numbers them.
#pragma once

#include <cstdint>
#include <string>

namespace vantri::platform {

// The process id of this process.
std::uint32_t current_process_id();

// The kernel's id of the calling thread (not the library's thread handle); stable for
// the thread's life and distinct between live threads.
std::uint32_t current_thread_id();

// When the process `pid` started, in clock ticks since boot: field 22 of
// /proc/<pid>/stat, as digits. With the pid it names one process even after the pid is
// reused. Empty when the process does not exist or the file cannot be read.
std::string process_start_time(std::int64_t pid);

// Whether the process that `pid` and `start_time` (as process_start_time gave it) name
// still runs: false when no process has that id, when the one that has it started at
// another time or has ended (a zombie waiting for its parent included); true also when
// the system will not tell.
bool process_still_running(std::int64_t pid, const std::string& start_time);

}  // namespace vantri::platform
