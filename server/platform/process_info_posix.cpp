/*
 * Identifies processes through the proc file system. The start time and the liveness check both
 * rest on one parser of the stat line, which yields its fields from the state on. A process counts
 * as the same one only when its start time matches the text given, so a reused pid is told apart.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace vantri::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::gettid()); }

namespace {

// The fields of /proc/<pid>/stat from field 3 (the state) on; nothing when unreadable.
std::optional<std::vector<std::string>> stat_fields(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name (field 2) stands in parentheses and may hold blanks and ")":
    // the fields after the last ")" start with field 3.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream words(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; words >> field;) fields.push_back(field);
    return fields;
}

constexpr std::size_t kStateField = 0;       // field 3
// Index 0 is field 3, so field 22 stands at 22 - 3 = 19.
constexpr std::size_t kStartTimeField = 19;  // field 22

}  // namespace

std::string process_start_time(std::int64_t pid) {
    const auto fields = stat_fields(pid);
    if (!fields || fields->size() <= kStartTimeField) return {};
    const std::string& field = (*fields)[kStartTimeField];
    // Anything but digits means the line was not understood, and gives an empty text.
    return field.find_first_not_of("0123456789") == std::string::npos ? field : std::string();
}

bool process_still_running(std::int64_t pid, const std::string& start_time) {
    if (pid <= 0) return false;
    const auto fields = stat_fields(pid);
    if (!fields) {
        std::error_code ec;
        // An unreadable stat file proves nothing by itself: only a missing directory, found
        // without an error, means that the process is gone.
        const bool exists = std::filesystem::exists("/proc/" + std::to_string(pid), ec);
        return exists || ec;
    }
    if (fields->size() <= kStartTimeField) return true;
    const std::string& state = (*fields)[kStateField];
    // A zombie keeps its pid and its start time, so the state must be checked before the times are
    // compared.
    if (state == "Z" || state == "X") return false;
    return (*fields)[kStartTimeField] == start_time;
}

}  // namespace vantri::platform
