/*
 * Rebuilds lines from blocks of server output and follows a restore through them. feed joins
 * pieces in line_ until a newline comes, then take_line matches the line's prefix and updates
 * restore_, which restore_notice_text can turn into words. What feed returns compares the state
 * before and after the whole block, not line by line.
 */
#include "startup_restore_watch.h"

#include "core/startup_restore_lines.h"

#include <charconv>

namespace vantri::shell {

namespace {

// Longer lines are none of the restore's; their start is kept only to be ignored.
constexpr std::size_t kLongestLine = 1024;

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

}  // namespace

bool StartupRestoreWatch::feed(std::string_view bytes) {
    const StartupRestore before = restore_;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // The mark stays until the line's newline, across blocks too; a short later piece may
        // still be appended, but the line is never read. With 1,000 bytes held, a piece of 100
        // would pass 1,024 and is left out.
        if (line_.size() + piece.size() > kLongestLine) line_cut_ = true;
        else line_.append(piece);
        if (end == std::string_view::npos) break;
        if (!line_cut_) {
            std::string_view line = line_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            take_line(line);
        }
        line_.clear();
        line_cut_ = false;
        bytes.remove_prefix(end + 1);
    }
    return restore_ != before;
}

void StartupRestoreWatch::take_line(std::string_view line) {
    if (starts_with(line, kRestoreBeginLine)) {
        restore_ = {true, std::string(line.substr(kRestoreBeginLine.size())), std::nullopt};
    } else if (starts_with(line, kRestoreProgressLine)) {
        const std::string_view number = line.substr(kRestoreProgressLine.size());
        int percent = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
        // The digits must be followed by exactly "%": "45%" gives 45, while "45", "45%." and
        // "101%" leave the last percent standing.
        if (restore_.running && error == std::errc() && std::string_view(end, number.data() + number.size()) == "%" &&
            percent >= 0 && percent <= 100)
            restore_.percent = percent;
    } else if (starts_with(line, kRestoreDoneLine) || starts_with(line, kRestoreFailedLine) ||
               starts_with(line, kRestoreLeftLine)) {
        // The file and the percent are kept; only a new begin line replaces them.
        restore_.running = false;
    }
}

std::string restore_notice_text(const StartupRestore& restore) {
    if (!restore.running) return "数据库恢复已结束，正在打开页面…";
    std::string text = "正在恢复数据库";
    if (!restore.file.empty()) text += "（备份 " + restore.file + "）";
    text += "：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n";
    text += restore.percent ? "已复制 " + std::to_string(*restore.percent) + "%" : std::string("正在准备…");
    text += "\n\n恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。";
    return text;
}

}  // namespace vantri::shell
