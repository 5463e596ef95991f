// Starting other programs: run_process runs one to its end with its output captured, and
// start_detached starts one that outlives this process. Everything the operating system
// does for it is here, so a port swaps only this file's source.
//
// run_process: the child gets the null device as standard input and one pipe as both
// standard output and standard error, inherits no other descriptor (the server's sockets
// and files stay out of reach), and runs in a process group of its own, so a cancel ends
// the programs it started as well. A bare name (no "/") is looked up on PATH. It blocks
// until the child has ended; the cancel flag is read while the pipe is quiet, and a set
// flag kills the child's group (exit code 1). Failures are reported in the result, never
// raised.
//
// start_detached: the child is not waited for and outlives this process; it gets this
// process's environment with the given changes: a name ending in "*" removes every
// variable whose name begins with the rest, a name with an empty value removes that
// variable, any other sets it (names compared as the system does: without regard to
// ASCII case on Windows).
// POSIX: a new session, standard streams on the null device, no other descriptor.
// Windows: a console of its own without a window (CREATE_NO_WINDOW), which whatever it
// starts shares, so no program of it opens a window; a batch script runs as
// cmd.exe /d /s /c ""<script>"", which keeps the quotes around any path.
// With held FileLocks, the child holds those locks too (file_lock.h: kHandedLockVariable
// names them in the child's environment); without any, the variable is removed.
#pragma once

#include "platform/file_lock.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vantri::platform {

struct ProcessResult {
    bool started = false;
    bool exit_code_known = false;
    std::int32_t exit_code = -1;
    std::string output;  // standard output and standard error as they arrived, unchanged
    std::string error;   // why the run failed; empty when nothing failed
    bool canceled = false;
};

// The error texts: "程序路径为空", "已取消" (flag set before the start), "无法创建输出管道",
// "无法启动程序（系统错误 <n>：<text>）", "无法获取子进程退出状态（系统错误 <n>）".
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::atomic<bool>* cancel = nullptr);

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// False with "无法启动替换脚本（系统错误 <n>）" in `error` when the child was not created.
bool start_detached(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment, std::string& error,
                    const std::vector<const FileLock*>& handed = {});

// The path the running program was started from, as the system tells it now; empty when
// it cannot tell. started_program.h keeps the one taken at the start.
std::filesystem::path current_program_path();

// The process's working directory; empty when it cannot be read.
std::filesystem::path current_directory();

// The system's text for an error number (strerror), empty when it has none.
std::string system_error_text(int error_number);

}  // namespace vantri::platform
