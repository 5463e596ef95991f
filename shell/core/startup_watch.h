// What the window knows of a start that takes long, read from the lines the server prints
// before its access link, in the output the reader thread takes from the pipe: the step
// of the start under way (core/startup_step_lines.h) and a restore the web wizard staged
// (core/startup_restore_lines.h). A step runs from its step line until the next step line
// or any restore line; a restore from its begin line to its outcome line, and a step (its
// safety copy) may run inside it. While either runs the window shows startup_notice_text in
// place of the page and refuses to close as long as it moves (the start limit counts from
// the server's last output that moved, core/startup_timeout.h: the stalled lines of a step
// or of a restore's copy do not); a restore that prints nothing is not timed out, a step
// is. Output is fed in blocks as it comes; a line may be split between blocks. Used on the
// reader thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantri::shell {

struct StartupRestore {
    bool running = false;
    std::string file;             // the backup's file name, as the server named it
    std::optional<int> percent;   // of the copy; none before the first progress line

    bool operator==(const StartupRestore&) const = default;
};

struct StartupStep {
    bool running = false;
    std::string words;            // the step's words, as the server printed them
    std::optional<int> percent;   // none before the step's first progress line

    bool operator==(const StartupStep&) const = default;
};

struct StartupProgress {
    StartupRestore restore;
    StartupStep step;

    // A restore or a step runs: the window waits for it and does not close.
    bool busy() const { return restore.running || step.running; }
    bool operator==(const StartupProgress&) const = default;
};

class StartupWatch {
public:
    // Takes a block of output; true when what is known of the start changed.
    bool feed(std::string_view bytes);
    const StartupProgress& progress() const { return progress_; }
    // Whether the last block fed held anything but a step's stalled lines (the start of a
    // line not yet ended counts).
    bool moved() const { return moved_; }

private:
    void take_line(std::string_view line);

    std::string line_;  // the start of a line not yet ended, up to a bound
    bool line_cut_ = false;
    bool moved_ = false;
    StartupProgress progress_;
};

// The box for a close of the window while the restore runs and moves; the window stays.
inline constexpr const char* kCloseWhileRestoring = "正在恢复数据库，请等恢复完成、页面打开后再关闭本窗口。";

// The box for a close of the window while a restore or a step runs and moves (the restore's
// words while a restore runs); the window stays.
std::string close_refused_text(const StartupProgress& progress);

// Whether a close of the window while the restore runs and moves asks whether to stop it
// rather than be refused: while the database is untouched, so that a server stopped then
// leaves it whole and the restore staged for the next start. That is while the backup is
// copied in, and during the restore's safety copy when `stop_awaited` (the window asks its
// server to stop and awaits its end): that step runs on into the rename into place, which a
// server asked to stop finishes, but which one killed could leave half done.
bool restore_close_asks(const StartupProgress& progress, bool stop_awaited);

// The question of a close that restore_close_asks: whether to stop the server and close the
// window (yes) or wait on (no).
std::string restore_close_question(const StartupProgress& progress);

// The words the window shows in place of the page while the restore runs, and after it
// until the page is shown.
std::string restore_notice_text(const StartupRestore& restore);

// The words the window shows in place of the page for what is known of the start: the
// restore's (with the step inside it in place of the copy's percent), else the step's;
// empty when neither has begun.
std::string startup_notice_text(const StartupProgress& progress);

}  // namespace vantri::shell
