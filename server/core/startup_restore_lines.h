// The lines a server prints on its standard output while it carries out, at start-up and
// before it serves, a restore the web wizard staged. The desktop window reads them: while
// a restore runs it says so, with how far it has gone, and waits for it as long as it moves.
// In order: the begin line once, with the backup's file name; progress lines with the
// whole percent of the backup copied in (rising); then one outcome line: done, failed, or
// not carried out (left staged for the next start). While the copy runs the server prints
// a line at least every kStartupStepQuietLimitSeconds as a step does
// (core/startup_step_lines.h): the last percent again while the copy works, a step's
// stalled line while it does nothing (writes that never return), which the window counts
// as no move. What the restore does after its copy is told as a step of its own. Each is
// one line ended by a line feed, written at once; no other line of the start-up output
// begins like them. A start that meets no staged restore prints none of them.
#pragma once

#include <string_view>

namespace vantri {

inline constexpr std::string_view kRestoreBeginLine = "网页向导恢复开始: ";     // + the backup's file name
inline constexpr std::string_view kRestoreProgressLine = "网页向导恢复进度: ";  // + percent + "%"
inline constexpr std::string_view kRestoreDoneLine = "已按网页向导恢复: ";
inline constexpr std::string_view kRestoreFailedLine = "网页向导恢复失败: ";
inline constexpr std::string_view kRestoreLeftLine = "网页向导恢复未执行: ";

}  // namespace vantri
