// What the window knows of a restore the server carries out before it serves, read from
// the lines the server prints for it (core/startup_restore_lines.h) in the output the
// reader thread takes from the pipe. A restore runs from its begin line to its outcome
// line; while it runs, the window says so with restore_notice_text and does not time out
// the start nor stop the server. Output is fed in blocks as it comes; a line may be split
// between blocks. Used on the reader thread only.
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

class StartupRestoreWatch {
public:
    // Takes a block of output; true when what is known of the restore changed.
    bool feed(std::string_view bytes);
    const StartupRestore& restore() const { return restore_; }

private:
    void take_line(std::string_view line);

    std::string line_;  // the start of a line not yet ended, up to a bound
    bool line_cut_ = false;
    StartupRestore restore_;
};

// The box for a close of the window while the restore runs; the window stays.
inline constexpr const char* kCloseWhileRestoring = "正在恢复数据库，请等恢复完成、页面打开后再关闭本窗口。";

// The words the window shows in place of the page while the restore runs, and after it
// until the page is shown.
std::string restore_notice_text(const StartupRestore& restore);

}  // namespace vantri::shell
