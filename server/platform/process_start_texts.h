// What both process runners report before and at the start of a child, in the words of
// process_runner.h: the refusals that start nothing, the text of a failed start, and the
// environment of a detached child.
#pragma once

#include "platform/process_runner.h"

#include <atomic>
#include <string>
#include <vector>

namespace vantri::platform {

// True, with the result's error (and cancel mark) set, when an empty program or a set
// cancel flag means nothing is to be started.
bool refuse_start(const std::string& program, const std::atomic<bool>* cancel, ProcessResult& result);

// "无法启动程序（系统错误 <n>：<system text>）", without "：" and text when the system has none.
std::string start_failure_text(int error_number);

// The entries ("NAME=value") of `current` without those the changes remove or set, then
// the set ones, in the changes' order (start_detached's rules).
std::vector<std::string> changed_environment(const std::vector<std::string>& current,
                                             const EnvironmentChanges& changes, bool ignore_case);

}  // namespace vantri::platform
