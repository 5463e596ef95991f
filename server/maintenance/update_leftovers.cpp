/*
 * Builds each candidate name by appending a suffix to the whole program path, and reports a file
 * it finds even when removing it fails.
 */
#include "maintenance/update_leftovers.h"

#include "core/logger.h"
#include "core/text/path_text.h"

namespace vantri {

namespace fs = std::filesystem;

std::vector<std::string> tidy_update_leftovers(const fs::path& program) {
    std::vector<std::string> lines;
    if (program.empty()) return lines;
    const struct {
        const char* suffix;
        const char* what;
    } leftovers[] = {{".new", "未安装的新程序"}, {".old", "替换前的旧程序"}};
    for (const auto& leftover : leftovers) {
        fs::path file = program;
        file += leftover.suffix;
        std::error_code ec;
        // Looks at the entry itself without following links, so a symbolic link is skipped even
        // when it points at a regular file.
        const fs::file_status status = fs::symlink_status(file, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        std::string line = "上次更新的替换未走完，程序旁留有" + std::string(leftover.what) + " " + path_to_utf8(file);
        if (fs::remove(file, ec)) {
            line += "，已删除";
        } else {
            line += "，无法删除：" + ec.message();
        }
        log_message(LogLevel::WARN, line);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vantri
