#include "core/logger.h"

#include "core/damaged_aside.h"
#include "core/text/ascii_text.h"
#include "platform/append_file.h"
#include "platform/local_time.h"
#include "platform/process_info.h"
#include "core/text/path_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vantri {

namespace {

// How long a line may still go to a file that others renamed or deleted before the
// logger opens app.log by name again.
constexpr auto kReopenInterval = std::chrono::seconds(1);

// config.dir is empty while lines go to standard error. `file` is app.log, kept open
// between lines; `opened` is when it was opened by name.
struct LoggerState {
    std::mutex mutex;
    LoggerConfig config;
    platform::AppendFile file;
    std::chrono::steady_clock::time_point opened;
};

// Built on first use and never destroyed, so logging works from any static initialiser
// and from threads that outlive main.
LoggerState& state() {
    static LoggerState* s = new LoggerState;
    return *s;
}

void write_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::filesystem::path numbered(const std::filesystem::path& log_file, int n) {
    return path_from_utf8(path_to_utf8(log_file) + "." + std::to_string(n));
}

// Mutex held. Shifts app.log → .1 → … → .keep_files, dropping the oldest.
void rotate_logs(const LoggerConfig& c, const std::filesystem::path& log_file) {
    std::error_code ec;
    if (!std::filesystem::exists(log_file, ec) || c.keep_files <= 0) return;
    for (int i = c.keep_files; i >= 1; --i) {
        const auto source = i == 1 ? log_file : numbered(log_file, i - 1);
        const auto target = numbered(log_file, i);
        if (!std::filesystem::exists(source, ec)) continue;
        std::filesystem::remove(target, ec);
        std::filesystem::rename(source, target, ec);
    }
}

// Mutex held. What stands at app.log but is not a file of its own (a link, a fifo, a
// device, a folder, a file with another name), refused by the open, is set aside as
// "app.log.damaged-<%Y%m%d-%H%M%S>" (with "-1", "-2", … when taken), as a damaged state
// file is, and app.log made anew, its first line saying so. False when it stays, or the
// new file cannot be opened either.
bool set_aside_log_file(LoggerState& s, const std::filesystem::path& log_file) {
    const std::error_code why = s.file.refused();
    const char* problem = why == std::errc::too_many_symbolic_link_levels ? "是链接"
                          : why == std::errc::too_many_links             ? "是硬链接"
                                                                         : "不是普通文件";
    const MovedAside moved = move_damaged_aside(log_file);
    if (moved.error || !s.file.open(log_file)) return false;
    return s.file.append(format_log_line(LogLevel::WARN, std::string("日志文件损坏（") + problem + "）：" +
                                                             path_to_utf8(log_file) + "，已改名为 " +
                                                             path_to_utf8(moved.aside.filename()) + "，将重新生成"));
}

// Mutex held. app.log stays open between lines; other programs may still move, delete
// or replace it (a log viewer, a backup, a user tidying up). Lines go on into the moved
// (or deleted) file until the logger opens the name again, at most a second later or at
// the next rotation, and so a new app.log when none has the name.
void write_log_line(LoggerState& s, std::string_view line) {
    const LoggerConfig& c = s.config;
    if (c.dir.empty()) {
        write_to_stderr(line);
        return;
    }
    const auto log_file = c.dir / "app.log";
    const auto now = std::chrono::steady_clock::now();
    // Closed and opened by name again once a second: after a rename that opens a new
    // app.log, and a deleted file (which on Windows, and under Wine, keeps its name and
    // can still be opened while a handle is open) is gone once this handle closes.
    if (now - s.opened >= kReopenInterval) s.file.close();
    const auto open_log_file = [&] {
        if (s.file.is_open()) return true;
        s.opened = now;
        return s.file.open(log_file) || (s.file.refused() && set_aside_log_file(s, log_file));
    };
    bool open = open_log_file();
    const std::uint64_t size = s.file.size();
    if (open && size > 0 && static_cast<std::int64_t>(size + line.size()) > c.max_bytes) {
        // Closed before the renames. What is rotated is what the name means now: a file
        // moved away by others is left where they put it.
        s.file.close();
        std::error_code ec;
        const auto named_size = std::filesystem::file_size(log_file, ec);
        if (!ec && named_size > 0 && static_cast<std::int64_t>(named_size + line.size()) > c.max_bytes)
            rotate_logs(c, log_file);
        open = open_log_file();
    }
    if (!open || !s.file.append(line)) {
        s.file.close();  // opened afresh for the next line
        write_to_stderr(line);
    }
}

void log_locked(LoggerState& s, LogLevel level, std::string_view text) {
    write_log_line(s, format_log_line(level, text));
}

}  // namespace

std::string log_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm tm = platform::local_time(seconds);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(buffer + n, sizeof buffer - n, ".%03d", static_cast<int>(millis));
    return buffer;
}

std::uint16_t log_thread_number(std::uint32_t os_thread_id) {
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (os_thread_id >> (8 * i)) & 0xffu;
        hash *= 1099511628211ull;
    }
    return static_cast<std::uint16_t>(hash & 0xffffu);
}

std::string format_log_line(LogLevel level, std::string_view text) {
    std::string line = log_timestamp();
    line += " [";
    line += log_level_name(level);
    line += "] [tid:";
    line += std::to_string(log_thread_number(platform::current_thread_id()));
    line += "] ";
    line += text;
    line += '\n';
    return line;
}

std::string_view log_level_name(int level) {
    switch (level) {
        case static_cast<int>(LogLevel::DEBUG): return "DEBUG";
        case static_cast<int>(LogLevel::WARN): return "WARN";
        case static_cast<int>(LogLevel::ERROR): return "ERROR";
        default: return "INFO";
    }
}

LogLevel parse_log_level(std::string_view text, LogLevel fallback) {
    const std::string lower = ascii_lower(std::string(text));
    if (lower == "debug") return LogLevel::DEBUG;
    if (lower == "info") return LogLevel::INFO;
    if (lower == "warn" || lower == "warning") return LogLevel::WARN;
    if (lower == "error") return LogLevel::ERROR;
    return fallback;
}

void init_logger(const LoggerConfig& config) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.file.close();
    LoggerConfig& c = s.config;
    c = config;
    c.max_bytes = std::max<std::int64_t>(config.max_bytes, 1024);
    c.keep_files = std::max(config.keep_files, 1);
    if (!c.dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(c.dir, ec);
        if (ec || !std::filesystem::is_directory(c.dir, ec)) c.dir.clear();
    }
    std::string line = "日志初始化 level=";
    line += log_level_name(c.level);
    line += " dir=";
    line += c.dir.empty() ? "stderr" : path_to_utf8(c.dir);
    log_locked(s, LogLevel::INFO, line);
}

void close_logger() {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.config.dir.empty()) log_locked(s, LogLevel::INFO, "日志关闭");
    s.file.close();
    s.config = LoggerConfig{};
}

void log_message(LogLevel level, std::string_view text) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (static_cast<int>(level) >= s.config.level) log_locked(s, level, text);
}

void log_error(std::string_view text) { log_message(LogLevel::ERROR, text); }

}  // namespace vantri
