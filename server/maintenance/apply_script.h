// The replacement script "apply-update.sh": a POSIX shell script, started detached by
// /bin/sh, that waits (every 0.5 s) until the server's process is gone or a zombie (the
// process is known by its pid and start time, so a new process that reuses the pid does
// not hold the script; after `wait_seconds` the script logs that and goes on), copies the new program beside the old one as "<program>.new" (mode 755), keeps the old
// one as "<program>.old", renames the new one over the program (so the path always names
// a whole program), removes the old copy and starts the program again with the same
// arguments in the same working directory. A failure keeps the old program and appends
// one line to the log file. Every value stands in single quotes; a value holding a
// character the script cannot carry safely refuses the plan.
#pragma once

#include "maintenance/package_download.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantri {

struct ApplyPlan {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_dir;  // empty: the program's folder
    std::filesystem::path log_path;     // empty: "update-apply.log" in the script folder
    std::int64_t pid = 0;               // below 1: this process
    std::string start_time;             // the process's identity with pid; empty: its start time now
    int wait_seconds = 120;             // the longest wait for the process to end
};

// False for carriage return, line feed, the quotes, "%", "!" and "^".
bool is_script_safe(const std::string& text);

// Each argument in single quotes, separated by one space; false (and empty) when one is
// not is_script_safe.
bool join_script_arguments(const std::vector<std::string>& arguments, std::string& joined);

// The script text, or empty when a path or argument is not safe or the program or the
// payload is empty.
std::string build_apply_script(const ApplyPlan& plan, const std::filesystem::path& payload);

// Writes "apply-update.sh" into `script_dir` and starts it. UPDATE_APPLY_UNSUPPORTED
// "无法生成替换脚本：程序路径或启动参数包含不支持的字符" (nothing written) or
// UPDATE_APPLY_FAILED; on success the message says the server will restart.
PackageResult start_apply_script(const std::filesystem::path& payload, ApplyPlan plan,
                                 const std::filesystem::path& script_dir);

}  // namespace vantri
