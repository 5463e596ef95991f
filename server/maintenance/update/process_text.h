// The one-line texts the updater puts into its messages and log lines from the outcome of
// an external program (platform::ProcessResult). Pure functions.
#pragma once

#include "platform/process_runner.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

using platform::ProcessResult;

// Carriage returns dropped, each line feed a space, spaces and tabs trimmed at both ends;
// longer than `max_bytes`: cut there and "…" appended.
std::string single_line(std::string_view text, std::size_t max_bytes);

// The last line with more than blanks, without its surrounding blanks; empty when none.
std::string last_nonblank_line(std::string_view text);

// For a run without an exit code: "进程已启动，但无法获取退出状态：" + error (or "原因未知")
// when it started, else its error (or "程序未能启动").
std::string process_failure_text(const ProcessResult& result);

// For a failed run: its output on one line (600 bytes at most), or "退出码 <n>" when it
// wrote nothing; for one that did not start, as process_failure_text.
std::string process_output_summary(const ProcessResult& result);

// For a message: the last non-blank line of the output, or "退出码 <n>（无输出）"; for a
// program that did not start, its error or "程序未能启动".
std::string describe_process_result(const ProcessResult& result);

}  // namespace vantri
