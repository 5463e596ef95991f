#include "maintenance/backup_lock.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/state_file.h"
#include "maintenance/unfinished_backups.h"
#include "platform/process_info.h"

#include <optional>
#include <system_error>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHolderFile = "holder.json";

// A file a concurrent writer is closing can keep the directory from going at once.
void remove_lock_dir(const fs::path& dir) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec || (ec != std::errc::directory_not_empty && ec != std::errc::permission_denied)) return;
    }
}

bool create_lock_dir(const fs::path& dir) {
    std::error_code ec;
    return fs::create_directory(dir, ec) && !ec;
}

struct Holder {
    std::int64_t pid = 0;
    std::string start;
    std::string file;  // file name inside the backup directory; empty when none
};

// The holder a lock names; nothing when it names none readable.
std::optional<Holder> read_holder(const fs::path& lock_dir) {
    Holder holder;
    const StateFileRead read = read_state_file(lock_dir / kHolderFile, [&](const nlohmann::json& object) {
        holder.pid = object.at("pid").get<std::int64_t>();
        holder.start = object.at("start").get<std::string>();
        if (const auto file = object.find("file"); file != object.end() && file->is_string()) {
            holder.file = file->get<std::string>();
        }
        return holder.pid > 0 && !holder.start.empty();
    });
    if (!read.read) return std::nullopt;
    return holder;
}

std::string describe(const Holder& holder) {
    std::string text = "进程 " + std::to_string(holder.pid);
    if (!holder.file.empty()) text += "，正在写入 " + holder.file;
    return text;
}

bool older_than_stale(const fs::path& lock_dir) {
    std::error_code ec;
    const fs::file_time_type made = fs::last_write_time(lock_dir, ec);
    return !ec && fs::file_time_type::clock::now() - made > BackupLock::kStaleAfter;
}

// The file a dead holder was writing, if it names one of this directory.
void remove_left_file(const fs::path& backup_dir, const Holder& holder) {
    if (holder.file.empty()) return;
    const fs::path name = path_from_utf8(holder.file);
    if (name != name.filename()) return;
    if (remove_backup_fragment(backup_dir / name)) {
        log_message(LogLevel::WARN, "已删除中断的备份留下的文件：" + path_to_utf8(backup_dir / name));
    }
}

}  // namespace

BackupLock::BackupLock(const fs::path& backup_dir) : path_(backup_dir / ".backup.lock") {
    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (create_lock_dir(path_)) {
        acquired_ = true;
        write_holder({});
        return;
    }
    // Only an existing directory is a lock; a file in its place blocks every attempt.
    if (!fs::is_directory(fs::symlink_status(path_, ec))) return;
    const std::optional<Holder> holder = read_holder(path_);
    if (holder) {
        holder_ = describe(*holder);
        if (platform::process_still_running(holder->pid, holder->start)) return;
        log_message(LogLevel::WARN, "接管备份锁：持有它的进程 " + std::to_string(holder->pid) +
                                        " 已不在运行（" + path_to_utf8(path_) + "）");
        remove_left_file(backup_dir, *holder);
    } else if (!older_than_stale(path_)) {
        return;
    }
    remove_lock_dir(path_);
    acquired_ = create_lock_dir(path_);
    if (acquired_) {
        holder_.clear();
        write_holder({});
    }
}

BackupLock::~BackupLock() {
    if (acquired_) remove_lock_dir(path_);
}

std::string BackupLock::holder_text() const { return holder_; }

void BackupLock::note_writing(const fs::path& file) {
    if (acquired_) write_holder(file);
}

void BackupLock::write_holder(const fs::path& file) {
    const std::uint32_t pid = platform::current_process_id();
    nlohmann::json holder{{"pid", pid}, {"start", platform::process_start_time(pid)}};
    if (!file.empty()) holder["file"] = path_to_utf8(file.filename());
    std::string ignored;
    write_state_file(path_ / kHolderFile, holder, ignored);
}

}  // namespace vantri
