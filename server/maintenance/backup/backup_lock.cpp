#include "maintenance/backup/backup_lock.h"

#include "core/app_error.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/backup/unfinished_backups.h"
#include "core/state_file.h"
#include "platform/owner_only_file.h"
#include "platform/process_info.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <system_error>
#include <thread>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHolderFile = "holder.json";
constexpr const char* kOwnerFile = ".backup.lock.owner";
// In the directory: made by a holder of the owner file, and never opened by anyone else,
// so its removal is never held up.
constexpr const char* kMarkFile = "owner";
// A process that locked the owner file just as its holder deleted it tries again.
constexpr int kOwnerAttempts = 3;
// On Windows a reader of holder.json keeps it from going for a moment.
constexpr int kRemoveAttempts = 50;
constexpr std::chrono::milliseconds kRemovePause{10};

struct Holder {
    std::int64_t pid = 0;
    std::string start;
    std::string file;      // file name inside the backup directory; empty when none
};

// The holder a lock names; nothing when it names none readable. The file belongs to the
// lock's holder: it is read as it is and never set aside.
std::optional<Holder> read_holder(const fs::path& lock_dir) {
    const SmallFileRead read = read_small_file(lock_dir / kHolderFile);
    if (!read.read) return std::nullopt;
    const nlohmann::json object = nlohmann::json::parse(read.bytes, nullptr, false);
    try {
        Holder holder;
        holder.pid = object.at("pid").get<std::int64_t>();
        holder.start = object.at("start").get<std::string>();
        if (const auto file = object.find("file"); file != object.end() && file->is_string()) {
            holder.file = file->get<std::string>();
        }
        if (holder.pid > 0 && !holder.start.empty()) return holder;
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

std::string describe(const std::optional<Holder>& holder) {
    if (!holder) return {};
    std::string text = "进程 " + std::to_string(holder->pid);
    if (!holder->file.empty()) text += "，正在写入 " + holder->file;
    return text;
}

bool is_self(const std::optional<Holder>& holder) {
    const std::uint32_t pid = platform::current_process_id();
    return holder && holder->pid == pid && holder->start == platform::process_start_time(pid);
}

[[noreturn]] void refuse(const fs::path& where, const std::string& cause) {
    throw AppError("BACKUP_LOCK_INVALID", "备份锁无法使用：" + path_to_utf8(where) + "：" + cause);
}

// Why something that is not what the lock makes stands at `where`.
std::string shape_cause(const fs::path& where, const std::error_code& error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(where, ec);
    if (fs::is_symlink(status) || error == std::errc::too_many_symbolic_link_levels) return "是符号链接，不会跟随";
    if (fs::is_directory(status)) return "是目录，不是文件";
    return file_error_reason(error);
}

// Removes what the directory holds but `kept`, retrying while a reader on Windows keeps a
// file (or a removed file's name) from going. What was left the last time and why; no
// error when nothing is left.
struct Emptying {
    fs::path entry;
    std::error_code error;
};
Emptying empty_directory(const fs::path& dir, const fs::path& kept = {}) {
    Emptying left;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        left = {};
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == kept) continue;
            std::error_code removed;
            fs::remove_all(it->path(), removed);
            if (!left.error) {
                left = {it->path(), removed ? removed : std::make_error_code(std::errc::device_or_resource_busy)};
            }
        }
        if (ec) left = {dir, ec};
        if (!left.error) return left;
        std::this_thread::sleep_for(kRemovePause);
    }
    return left;
}

// What the ended holder was writing. A temporary file goes once no writer holds it; a file
// under a backup's final name was written by an older version, which wrote its copies
// there, and goes as that version removed it.
void remove_left_file(const fs::path& backup_dir, const Holder& holder, bool older_version) {
    const fs::path name = path_from_utf8(holder.file);
    if (name.empty() || name != name.filename()) return;
    if (is_backup_temp_name(name)) {
        remove_unfinished_backups(backup_dir);
    } else if (older_version && backup_name_stamp(name) && remove_backup_fragment(backup_dir / name)) {
        log_message(LogLevel::WARN, "已删除中断的备份留下的文件：" + path_to_utf8(backup_dir / name));
    }
}

}  // namespace

BackupLock::BackupLock(const fs::path& backup_dir)
    : backup_dir_(backup_dir), path_(backup_dir / ".backup.lock"), owner_path_(backup_dir / kOwnerFile) {
    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (!take_owner_file()) {
        holder_ = describe(read_holder(path_));
        return;
    }
    bool taken = false;
    try {
        taken = take_directory();
    } catch (...) {
        std::error_code ignored;
        fs::remove(owner_path_, ignored);
        owner_.release();
        throw;
    }
    if (!taken) {
        std::error_code ignored;
        fs::remove(owner_path_, ignored);
        owner_.release();
        return;
    }
    acquired_ = true;
}

BackupLock::~BackupLock() { release(); }

bool BackupLock::take_owner_file() {
    for (int attempt = 0; attempt < kOwnerAttempts; ++attempt) {
        switch (owner_.try_lock_unlinked(owner_path_)) {
            case platform::FileLock::Result::busy:
                return false;
            case platform::FileLock::Result::failed:
                refuse(owner_path_, shape_cause(owner_path_, owner_.error()));
            case platform::FileLock::Result::acquired:
                break;
        }
        // Locked just as its holder deleted it: the lock is on a file of no name.
        if (owner_.still_named(owner_path_)) return true;
        owner_.release();
    }
    return false;
}

// With the owner file held: makes ".backup.lock", or takes over what stands there. False
// only for the lock of an older version whose holder still runs.
bool BackupLock::take_directory() {
    std::error_code made;
    if (fs::create_directory(path_, made) && !made) {
        mark();
        write_holder({});
        return true;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path_, ec);
    if (!fs::exists(status)) refuse(path_, file_error_reason(made ? made : ec));
    if (fs::is_symlink(status)) refuse(path_, "是符号链接，不会跟随");
    if (!fs::is_directory(status)) refuse(path_, "不是目录");
    const bool marked = fs::exists(fs::symlink_status(path_ / kMarkFile, ec));
    const std::optional<Holder> holder = read_holder(path_);
    // Older versions know nothing of the owner file and never mark their directory.
    if (!marked && holder && !is_self(holder) && platform::process_still_running(holder->pid, holder->start)) {
        holder_ = describe(holder);
        return false;
    }
    const std::string where = path_to_utf8(path_);
    if (holder && !is_self(holder)) {
        // A holder of the owner file that still runs has let go of it, and left the directory.
        const bool runs = marked && platform::process_still_running(holder->pid, holder->start);
        log_message(LogLevel::WARN, "接管备份锁：持有它的进程 " + std::to_string(holder->pid) +
                                        (runs ? " 已放开它（仍在运行）" : " 已不在运行") + "（" + where + "）");
    } else if (!holder) {
        log_message(LogLevel::WARN, "接管备份锁：留下它的进程已不在运行（" + where + "）");
    }
    // Before the directory is emptied, so that a kill meanwhile leaves the holder that names it.
    if (holder) remove_left_file(backup_dir_, *holder, !marked);
    if (const Emptying left = empty_directory(path_, kMarkFile); left.error) {
        refuse(left.entry, "无法清空备份锁目录：" + file_error_reason(left.error));
    }
    mark();
    write_holder({});
    return true;
}

void BackupLock::mark() {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path_ / kMarkFile, ec))) return;
    const platform::PrivateFileWrite marked = platform::write_private_file(path_ / kMarkFile, "");
    if (!marked.written) refuse(path_ / kMarkFile, file_error_reason(marked.error));
}

std::string BackupLock::holder_text() const {
    const std::string where = "备份锁 " + path_to_utf8(path_);
    return holder_.empty() ? where : holder_ + "；" + where;
}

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

// The directory goes first, its mark last, then the owner file while it is still held:
// the next holder finds neither, or takes over what a kill or a reader left.
void BackupLock::release() {
    if (!acquired_) return;
    acquired_ = false;
    if (!empty_directory(path_, kMarkFile).error) {
        std::error_code ec;
        if (fs::remove(path_ / kMarkFile, ec)) fs::remove(path_, ec);
    }
    std::error_code ignored;
    fs::remove(owner_path_, ignored);
    owner_.release();
}

}  // namespace vantri
