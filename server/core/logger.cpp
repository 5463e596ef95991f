#include "core/logger.h"

#include "platform/local_time.h"
#include "platform/process_info.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace vantri {

namespace {

constexpr std::int64_t kDefaultMaxBytes = 5 * 1024 * 1024;

struct LoggerState {
    std::mutex mutex;
    std::filesystem::path dir;
    int level = static_cast<int>(LogLevel::INFO);
    std::int64_t max_bytes = kDefaultMaxBytes;
    int keep_files = 3;
    bool file_output = false;

    void reset() {
        dir.clear();
        level = static_cast<int>(LogLevel::INFO);
        max_bytes = kDefaultMaxBytes;
        keep_files = 3;
        file_output = false;
    }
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
    return log_file.string() + "." + std::to_string(n);
}

// Mutex held. Shifts app.log → .1 → … → .keep_files, dropping the oldest.
void rotate_logs(const LoggerState& s, const std::filesystem::path& log_file) {
    std::error_code ec;
    if (!std::filesystem::exists(log_file, ec) || s.keep_files <= 0) return;
    for (int i = s.keep_files; i >= 1; --i) {
        const auto source = i == 1 ? log_file : numbered(log_file, i - 1);
        const auto target = numbered(log_file, i);
        if (!std::filesystem::exists(source, ec)) continue;
        std::filesystem::remove(target, ec);
        std::filesystem::rename(source, target, ec);
    }
}

// Mutex held.
void write_log_line(const LoggerState& s, std::string_view line) {
    if (!s.file_output || s.dir.empty()) {
        write_to_stderr(line);
        return;
    }
    const auto log_file = s.dir / "app.log";
    std::error_code ec;
    const auto size = std::filesystem::file_size(log_file, ec);
    if (!ec && size > 0 && static_cast<std::int64_t>(size + line.size()) > s.max_bytes) rotate_logs(s, log_file);

    std::ofstream out(log_file, std::ios::binary | std::ios::app);
    if (!out) {
        write_to_stderr(line);
        return;
    }
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void log_locked(const LoggerState& s, LogLevel level, std::string_view text) {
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
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "debug") return LogLevel::DEBUG;
    if (lower == "info") return LogLevel::INFO;
    if (lower == "warn" || lower == "warning") return LogLevel::WARN;
    if (lower == "error") return LogLevel::ERROR;
    return fallback;
}

void init_logger(const LoggerConfig& config) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.reset();
    s.level = config.level;
    s.max_bytes = std::max<std::int64_t>(config.max_bytes, 1024);
    s.keep_files = std::max(config.keep_files, 1);
    if (!config.dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(config.dir, ec);
        if (!ec && std::filesystem::is_directory(config.dir, ec)) {
            s.dir = config.dir;
            s.file_output = true;
        }
    }
    std::string line = "日志初始化 level=";
    line += log_level_name(s.level);
    line += " dir=";
    line += s.file_output ? s.dir.string() : "stderr";
    log_locked(s, LogLevel::INFO, line);
}

void close_logger() {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file_output) log_locked(s, LogLevel::INFO, "日志关闭");
    s.reset();
}

void log_message(LogLevel level, std::string_view text) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (static_cast<int>(level) >= s.level) log_locked(s, level, text);
}

void log_error(std::string_view text) { log_message(LogLevel::ERROR, text); }

}  // namespace vantri
