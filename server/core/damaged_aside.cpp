#include "core/damaged_aside.h"

#include "core/text/path_text.h"
#include "platform/file_rename.h"
#include "platform/local_time.h"

#include <chrono>
#include <ctime>
#include <string>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// "%Y%m%d-%H%M%S" of now, local time.
std::string aside_stamp() {
    const std::tm tm = platform::local_time(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    char buffer[32];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm));
}

}  // namespace

MovedAside move_damaged_aside(const fs::path& file) {
    const std::string base = path_to_utf8(file.filename()) + ".damaged-" + aside_stamp();
    MovedAside moved;
    moved.error = std::make_error_code(std::errc::file_exists);
    for (int n = 0; moved.error == std::errc::file_exists && n < 100; ++n) {
        moved.aside = file.parent_path() / path_from_utf8(n == 0 ? base : base + "-" + std::to_string(n));
        // The platform's rename keeps the system's own error, so a file another program
        // holds is named as such; a file system without a no-replace rename takes the plain
        // one onto a name found free.
        moved.error = platform::rename_no_replace(file, moved.aside);
        if (moved.error == std::errc::operation_not_supported) {
            std::error_code look;
            if (fs::exists(fs::symlink_status(moved.aside, look))) {
                moved.error = std::make_error_code(std::errc::file_exists);
            } else {
                fs::rename(file, moved.aside, moved.error);
            }
        }
    }
    if (moved.error) moved.aside.clear();
    return moved;
}

}  // namespace vantri
