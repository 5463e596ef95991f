#include "maintenance/backup_lock.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/state_file.h"
#include "maintenance/unfinished_backups.h"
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
// On Windows a reader of holder.json keeps its removal pending for a moment.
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
        if (holder.pid > 0) return holder;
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

bool is_self(const Holder& holder) {
    const std::uint32_t pid = platform::current_process_id();
    return holder.pid == pid && holder.start == platform::process_start_time(pid);
}

bool older_than_stale(const fs::path& lock_dir) {
    std::error_code ec;
    const fs::file_time_type made = fs::last_write_time(lock_dir, ec);
    return !ec && fs::file_time_type::clock::now() - made > BackupLock::kStaleAfter;
}

bool is_marked(const fs::path& lock_dir) {
    std::error_code ec;
    return fs::exists(lock_dir / kMarkFile, ec);
}

// Removes what the directory holds but `kept`, retrying while a reader on Windows keeps a
// delete pending. True when nothing else is left.
bool empty_directory(const fs::path& dir, const fs::path& kept = {}) {
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        std::error_code ec;
        bool emptied = true;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == kept) continue;
            std::error_code removed;
            fs::remove_all(it->path(), removed);
            emptied = false;
        }
        if (!ec && emptied) return true;
        std::this_thread::sleep_for(kRemovePause);
    }
    return false;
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
    if (!take_directory()) {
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
        if (owner_.try_lock(owner_path_) != platform::FileLock::Result::acquired) return false;
        // Locked just as its holder deleted it: the lock is on a file of no name.
        if (owner_.still_named(owner_path_)) return true;
        owner_.release();
    }
    return false;
}

// With the owner file held: makes ".backup.lock", or takes over one that was left.
bool BackupLock::take_directory() {
    std::error_code ec;
    if (fs::create_directory(path_, ec) && !ec) return mark_and_name_holder();
    // Only an existing directory is a lock; a file in its place blocks every attempt.
    if (!fs::is_directory(fs::symlink_status(path_, ec))) return false;
    const std::optional<Holder> holder = read_holder(path_);
    const std::string where = path_to_utf8(path_);
    const bool marked = is_marked(path_);
    if (marked) {
        // Its holder let go of the owner file: it ended, or could not remove the directory.
        if (!is_self(*holder)) {
            log_message(LogLevel::WARN,
                        "接管备份锁：持有它的进程 " + std::to_string(holder->pid) + " 已不在运行（" + where + "）");
        }
    } else {
        // Made by an older program, which knows nothing of the owner file.
        if (!older_than_stale(path_)) {
            holder_ = describe(holder);
            return false;
        }
        log_message(LogLevel::WARN, holder ? "接管备份锁：持有它的进程 " + std::to_string(holder->pid) +
                                                 " 已超过两小时未释放它（" + where + "）"
                                           : "接管备份锁：它已超过两小时未释放（" + where + "）");
    }
    if (!empty_directory(path_)) return false;
    // The file the ended holder was writing goes with it when it was a temporary one
    // (whose own lock shows that no writer holds it any more).
    if (marked && holder && !holder->file.empty()) remove_unfinished_backups(backup_dir_);
    return mark_and_name_holder();
}

bool BackupLock::mark_and_name_holder() {
    const platform::PrivateFileWrite marked = platform::write_private_file(path_ / kMarkFile, "");
    if (!marked.written) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        return false;
    }
    write_holder({});
    return true;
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

// The directory goes first, its mark last, then the owner file while it is still held:
// the next holder finds neither, or takes over a marked directory that a reader kept.
void BackupLock::release() {
    if (!acquired_) return;
    acquired_ = false;
    if (empty_directory(path_, kMarkFile)) {
        std::error_code ec;
        if (fs::remove(path_ / kMarkFile, ec)) fs::remove(path_, ec);
    }
    std::error_code ignored;
    fs::remove(owner_path_, ignored);
    owner_.release();
}

}  // namespace vantri
