#include "maintenance/update/update_files.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/writer_tag.h"
#include "platform/file_lock.h"

#include <chrono>
#include <thread>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedEnd = ".new";
constexpr auto kInstallLookEvery = std::chrono::milliseconds(250);
// Another start of this program holds the installation's lock only while it lists the
// program's folder; an installation holds it from its write until the restarted program
// lets go. A lock still held after this long is an installation's.
constexpr auto kOtherStartsLook = std::chrono::seconds(5);
constexpr auto kOtherStartLookEvery = std::chrono::milliseconds(20);

fs::path beside_program(fs::path file, const std::string& suffix) {
    file += path_from_utf8(suffix);
    return file;
}

// The line for a leftover, once its removal was tried.
std::string update_removal_line(const fs::path& file, const char* what) {
    std::string line = "上次更新的替换未走完，程序旁留有" + std::string(what) + " " + path_to_utf8(file);
    std::error_code ec;
    if (fs::remove(file, ec)) {
        line += "，已删除";
    } else {
        line += "，无法删除：" + ec.message();
    }
    log_message(LogLevel::WARN, line);
    return line;
}

bool plain_update_file(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

}  // namespace

fs::path update_lock_path(const fs::path& program) { return beside_program(program, ".update.lock"); }

fs::path new_staged_program_path(const fs::path& program) {
    for (;;) {
        std::string suffix = ".";
        suffix += next_writer_tag();
        suffix += kStagedEnd;
        const fs::path staged = beside_program(program, suffix);
        std::error_code ec;
        if (fs::symlink_status(staged, ec).type() == fs::file_type::not_found) return staged;
    }
}

bool is_staged_program(const fs::path& file, const fs::path& program) {
    if (file.parent_path() != program.parent_path()) return false;
    const std::string name = path_to_utf8(file.filename());
    const std::string stem = path_to_utf8(program.filename()) + ".";
    if (!name.starts_with(stem) || !name.ends_with(kStagedEnd)) return false;
    return is_writer_tag(std::string_view(name).substr(stem.size(), name.size() - stem.size() - kStagedEnd.size()));
}

UpdateLeftovers tidy_update_leftovers(const fs::path& program) {
    UpdateLeftovers found;
    if (program.empty()) return found;
    // Held while looking, so that no installation begins meanwhile.
    platform::FileLock lock;
    const auto others_look_until = std::chrono::steady_clock::now() + kOtherStartsLook;
    while (lock.try_lock_unlinked(update_lock_path(program)) == platform::FileLock::Result::busy) {
        if (std::chrono::steady_clock::now() >= others_look_until) {
            found.install_under_way = true;
            return found;
        }
        std::this_thread::sleep_for(kOtherStartLookEvery);
    }
    std::error_code ec;
    for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (is_staged_program(it->path(), program) && plain_update_file(it->path())) {
            found.lines.push_back(update_removal_line(it->path(), "未安装的新程序"));
        }
    }
    const struct {
        const char* suffix;
        const char* what;
    } earlier[] = {{".new", "未安装的新程序"}, {".old", "替换前的旧程序"}};
    for (const auto& leftover : earlier) {
        const fs::path file = beside_program(program, leftover.suffix);
        if (plain_update_file(file)) found.lines.push_back(update_removal_line(file, leftover.what));
    }
    return found;
}

bool wait_for_install_end(const fs::path& program, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        platform::FileLock lock;
        if (lock.try_lock_unlinked(update_lock_path(program)) != platform::FileLock::Result::busy) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kInstallLookEvery);
    }
}

}  // namespace vantri
