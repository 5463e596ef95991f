/*
 * Turns out-of-space failures into one AppError and a rate-limited log line. disk_full_of
 * recognises the exception through is_disk_full and hands its path to disk_full_error, which logs
 * before it builds the error. The state shared between threads is the table of recent notes, kept
 * behind its own mutex.
 */
#include "core/disk_full.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "platform/disk_space.h"

#include <map>
#include <mutex>
#include <string>

namespace vantri {

namespace {

constexpr std::chrono::minutes kNoteInterval{1};

std::string space_left_text(const std::filesystem::path& where) {
    const auto free = platform::free_bytes(where);
    return free ? "剩余 " + std::to_string(*free) + " 字节" : "剩余空间未知";
}

}  // namespace

bool disk_full_note_due(const std::filesystem::path& where, std::chrono::steady_clock::time_point now) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::chrono::steady_clock::time_point> last_noted;
    std::lock_guard lock(mutex);
    // Expired entries go first, so a path still in the table had its line less than a minute ago,
    // and the table does not grow with old paths. Noted at 0 s, a path is refused at 59 s and due
    // again at 60 s; a refusal leaves the recorded time alone.
    std::erase_if(last_noted, [now](const auto& entry) { return now - entry.second >= kNoteInterval; });
    return last_noted.emplace(where, now).second;
}

void note_disk_full(const std::filesystem::path& where) {
    if (!disk_full_note_due(where, std::chrono::steady_clock::now())) return;
    if (where.empty()) return log_message(LogLevel::WARN, "磁盘空间不足，写入失败（文件未知）");
    log_message(LogLevel::WARN, "磁盘空间不足，写入失败：" + path_to_utf8(where) + "（" + space_left_text(where) + "）");
}

AppError disk_full_error(const std::filesystem::path& where) {
    note_disk_full(where);
    return AppError(std::string(kDiskFullCode), std::string(kDiskFullMessage));
}

bool is_disk_full(const std::error_code& error) {
    if (!error) return false;
    // The platform's own number is asked first; the portable condition below also accepts codes of
    // other categories, such as generic_category.
    if (error.category() == std::system_category() && platform::is_no_space_error(error.value())) return true;
    return error.default_error_condition() == std::errc::no_space_on_device;
}

std::optional<AppError> disk_full_of(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (system == nullptr || !is_disk_full(system->code())) return std::nullopt;
    const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    return disk_full_error(file != nullptr ? file->path1() : std::filesystem::path());
}

}  // namespace vantri
