/*
 * Follows the steps and the restore of a slow start through the server's output, and words what
 * the window says about them. feed rebuilds lines from blocks, notes whether the block moved the
 * start, and hands whole lines to take_line, which updates progress_. The functions after it read
 * only the StartupProgress passed to them. Throughout, a step may run inside a restore, and its
 * words and percent then take the place of the copy's.
 */
#include "startup_watch.h"

#include "core/startup_restore_lines.h"
#include "core/startup_step_lines.h"

#include <charconv>

namespace vantri::shell {

namespace {

// Longer lines are none of the start's; their start is kept only to be ignored.
constexpr std::size_t kLongestLine = 1024;

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// "<0–100>%", else nothing.
std::optional<int> percent_of(std::string_view number) {
    int percent = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
    if (error != std::errc() || std::string_view(end, number.data() + number.size()) != "%" || percent < 0 ||
        percent > 100)
        return std::nullopt;
    return percent;
}

std::string percent_words(const std::optional<int>& percent) {
    return percent ? "已完成 " + std::to_string(*percent) + "%" : std::string("正在准备…");
}

}  // namespace

bool StartupWatch::feed(std::string_view bytes) {
    const StartupProgress before = progress_;
    // The answer is for one block only, so moved() has to be read before the next feed.
    moved_ = false;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // An overlong line is marked until its newline comes, even over several blocks, and is
        // never passed to take_line; it does count as a move.
        if (line_.size() + piece.size() > kLongestLine) line_cut_ = true;
        else line_.append(piece);
        if (end == std::string_view::npos) {
            // A stalled line cut between two blocks is not taken for a move.
            const std::string_view stalled = kStartupStepStalledLine;
            // An unfinished line counts as a move unless it could still become a stalled line or
            // already is one. If only the first characters of the stalled prefix have come, the
            // decision falls to the block that brings the rest.
            if (line_cut_ || !(stalled.starts_with(line_) || starts_with(line_, stalled))) moved_ = true;
            break;
        }
        // A finished line is judged whole, so an empty one, or one that ends partway through the
        // stalled prefix, is a move.
        if (line_cut_ || !starts_with(line_, kStartupStepStalledLine)) moved_ = true;
        if (!line_cut_) {
            std::string_view line = line_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            take_line(line);
        }
        line_.clear();
        line_cut_ = false;
        bytes.remove_prefix(end + 1);
    }
    return progress_ != before;
}

void StartupWatch::take_line(std::string_view line) {
    auto& restore = progress_.restore;
    auto& step = progress_.step;
    if (starts_with(line, kStartupStepLine)) {
        // The restore is left as it is, which lets a step run inside it; the percent starts again
        // at none.
        step = {true, std::string(line.substr(kStartupStepLine.size())), std::nullopt};
    } else if (starts_with(line, kStartupStepProgressLine) || starts_with(line, kStartupStepStalledLine)) {
        const auto prefix = starts_with(line, kStartupStepProgressLine) ? kStartupStepProgressLine : kStartupStepStalledLine;
        const auto percent = percent_of(line.substr(prefix.size()));
        // Stalled lines carry a percent too and may update it, though they are no move. Outside a
        // step both kinds are ignored, so they cannot change the percent of a restore's copy.
        if (step.running && percent) step.percent = percent;
    } else if (starts_with(line, kRestoreBeginLine)) {
        step = {};
        restore = {true, std::string(line.substr(kRestoreBeginLine.size())), std::nullopt};
    } else if (starts_with(line, kRestoreProgressLine)) {
        // A progress line of the copy shows that the step before it is over; without this the
        // step's words would go on hiding the copy's percent.
        step = {};
        const auto percent = percent_of(line.substr(kRestoreProgressLine.size()));
        if (restore.running && percent) restore.percent = percent;
    } else if (starts_with(line, kRestoreDoneLine) || starts_with(line, kRestoreFailedLine) ||
               starts_with(line, kRestoreLeftLine)) {
        step = {};
        // The file and percent stay, since startup_notice_text tells by them that a restore has
        // ended rather than never begun.
        restore.running = false;
    }
}

std::string close_refused_text(const StartupProgress& progress) {
    // The restore's words also serve when nothing runs, as there are then no step words to show.
    if (progress.restore.running || !progress.step.running) return kCloseWhileRestoring;
    return "服务端" + progress.step.words + "，请等这一步完成、页面打开后再关闭本窗口，以免中断。";
}

bool restore_close_asks(const StartupProgress& progress, bool stop_awaited) {
    if (!progress.restore.running) return false;
    // With no step running, the backup is being copied and the question may be asked. During a
    // step it may be asked only for the safety copy, and only if the server's end is awaited; for
    // other steps the close is refused.
    return !progress.step.running || (stop_awaited && progress.step.words == kStepRestoreSafetyCopy);
}

std::string restore_close_question(const StartupProgress& progress) {
    const auto& restore = progress.restore;
    const auto& step = progress.step;
    std::string text = "服务端正在恢复数据库";
    if (!restore.file.empty()) text += "（备份 " + restore.file + "）";
    text += step.running ? "，" + step.words : std::string("，正在复制备份");
    if (const auto percent = step.running ? step.percent : restore.percent)
        text += "（已完成 " + std::to_string(*percent) + "%）";
    return text + "。\n\n要停止服务端并关闭本窗口吗？停止后数据库保持完整，这次恢复留到下次启动时再执行。选“否”继续等待。";
}

std::string restore_notice_text(const StartupRestore& restore) {
    if (!restore.running) return "数据库恢复已结束，正在打开页面…";
    // This and startup_notice_text call each other, but not in a circle: a running restore is
    // worded there, an ended one by the line above.
    return startup_notice_text({restore, {}});
}

std::string startup_notice_text(const StartupProgress& progress) {
    const auto& restore = progress.restore;
    const auto& step = progress.step;
    if (restore.running) {
        std::string text = "正在恢复数据库";
        if (!restore.file.empty()) text += "（备份 " + restore.file + "）";
        text += "：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n";
        if (step.running) text += step.words + "：" + percent_words(step.percent);
        else text += restore.percent ? "已复制 " + std::to_string(*restore.percent) + "%" : std::string("正在准备…");
        text += "\n\n恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。";
        return text;
    }
    if (step.running) {
        return "服务端" + step.words + "：数据库较大时需要较长时间。\n\n" + percent_words(step.percent) +
               "\n\n完成后页面会自动打开。请勿关闭本窗口或关机，以免中断。";
    }
    // Reached when neither runs: a restore that left a file name or a percent has ended, and its
    // closing words stay until a new step or restore begins.
    if (!restore.file.empty() || restore.percent) return restore_notice_text(restore);
    return {};
}

}  // namespace vantri::shell
