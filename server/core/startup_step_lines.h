// The lines a server prints on its standard output for each step of a start that can take
// long on a large database, before it serves: the structure check, the backup made before a
// migration, the migration, a restore's safety copy and the carry of a replaced request
// journal (a staged restore's own copy keeps its lines, core/startup_restore_lines.h). The
// desktop window reads them: it shows the step and how far it has gone, and its start limit
// counts from the server's last line, not from its own start, so a server that works is
// never stopped by it while it works. In order for each step: the step line once, with the
// words the window shows; then progress lines with the whole percent done, rising. While a
// step runs the server prints a line at least every kStartupStepQuietLimitSeconds: when no
// whole percent was gained since its last line, it repeats the last percent (or 0), as a
// progress line when the step did work meanwhile (it told progress, or the process used
// processor time), else as a stalled line, which says the step did nothing since: the
// window counts its start limit from the last line that is not a stalled line, so a step
// that stops moving (writes that never return) is told as such. A step ends where the next
// step, a restore line or the access link begins. Each is one line ended by a line feed,
// written at once; no other line of the start-up output begins like them.
#pragma once

#include <string_view>

namespace vantri {

inline constexpr std::string_view kStartupStepLine = "启动步骤: ";          // + the step's words
inline constexpr std::string_view kStartupStepProgressLine = "启动步骤进度: ";  // + percent + "%"
inline constexpr std::string_view kStartupStepStalledLine = "启动步骤无进展: ";  // + percent + "%"
inline constexpr int kStartupStepQuietLimitSeconds = 5;

// The steps' words, as the window shows them.
inline constexpr std::string_view kStepStructureCheck = "正在检查数据库结构";
inline constexpr std::string_view kStepPreMigrationBackup = "正在备份升级前的数据库";
inline constexpr std::string_view kStepMigration = "正在升级数据库结构";
inline constexpr std::string_view kStepRestoreSafetyCopy = "正在保存恢复前数据库的安全副本";
inline constexpr std::string_view kStepJournalCarry = "正在转入恢复前的请求记录";

}  // namespace vantri
