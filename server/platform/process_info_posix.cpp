#include "platform/process_info.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vantri::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::gettid()); }

std::string process_start_time(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    // The command name (field 2) stands in parentheses and may hold blanks and ")":
    // the fields after the last ")" start with field 3.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return {};
    }
    return field.find_first_not_of("0123456789") == std::string::npos ? field : std::string();
}

}  // namespace vantri::platform
