// The process-wide logger. One line per event:
//   2025-03-01 09:15:02.041 [INFO] [tid:40132] message
// appended to "app.log" in the log directory, rotated before a write that would pass
// max_bytes into app.log.1 (newest) … app.log.N (oldest). app.log stays open between
// lines, shared for renaming and deletion, so other programs may move or delete it at any
// time: lines go on into the moved file until the logger opens app.log by name again, at
// most about a second later or at the next rotation, and so starts a new one. Only a
// regular file of its own is appended to: a link, a fifo, a device, a folder or a file with
// another name (a hard link) at "app.log" is never written into nor waited on; it is renamed
// to "app.log.damaged-<%Y%m%d-%H%M%S>" and a new app.log begins with a WARN line
// "日志文件损坏（<problem>）：<path>，已改名为 <name>，将重新生成".
// Before init_logger, after close_logger and whenever the file cannot be written, lines
// go to standard error. Any thread may log; no logging call ever throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

enum class LogLevel { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3 };

struct LoggerConfig {
    std::filesystem::path dir;  // empty: standard error only
    int level = static_cast<int>(LogLevel::INFO);  // the minimum level written
    std::int64_t max_bytes = 5 * 1024 * 1024;       // raised to at least 1,024
    int keep_files = 3;                             // raised to at least 1
};

// (Re)configures the logger from its initial state, creating the directory when
// needed, and writes "日志初始化 level=… dir=…" whatever the minimum level.
void init_logger(const LoggerConfig& config);

// Writes "日志关闭" (when a file is in use) and returns to the initial state: standard
// error, minimum INFO.
void close_logger();

void log_message(LogLevel level, std::string_view text);
void log_error(std::string_view text);

// Case-insensitive "debug", "info", "warn"/"warning", "error"; anything else: fallback.
LogLevel parse_log_level(std::string_view text, LogLevel fallback);

// "DEBUG", "INFO", "WARN", "ERROR"; any other number is named "INFO".
std::string_view log_level_name(int level);
inline std::string_view log_level_name(LogLevel level) { return log_level_name(static_cast<int>(level)); }

// Inner steps, exposed for tests.
std::string log_timestamp();                 // local time "%Y-%m-%d %H:%M:%S.mmm"
std::uint16_t log_thread_number(std::uint32_t os_thread_id);
std::string format_log_line(LogLevel level, std::string_view text);

}  // namespace vantri
