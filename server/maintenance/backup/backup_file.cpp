#include "maintenance/backup/backup_file.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/disk_full.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/backup/write_probe.h"
#include "platform/local_time.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <utility>

namespace vantri {

namespace fs = std::filesystem;

namespace {

std::string local_text(std::time_t t, const char* format) {
    const std::tm local = platform::local_time(t);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

[[noreturn]] void raise_unwritable(const fs::path& dir, const std::string& detail) {
    throw AppError("BACKUP_DIR_UNWRITABLE", "备份目录不可写：" + path_to_utf8(dir) + detail);
}

[[noreturn]] void raise_backup_disk_full(const fs::path& dir) {
    note_disk_full(dir);
    throw AppError(std::string(kDiskFullCode), "备份失败：磁盘空间不足（备份目录 " + path_to_utf8(dir) + "）");
}

void probe_write(const fs::path& dir) {
    const std::error_code error = probe_directory_write(dir);
    if (!error) return;
    if (is_disk_full(error)) raise_backup_disk_full(dir);
    raise_unwritable(dir, "");
}

// A damaged database is copied into no backup: the copy would pass for a good one, and
// the retention would then make room for it by deleting good ones.
[[noreturn]] void refuse_damaged_copy() { throw AppError("DB_CORRUPT", "数据库文件已损坏，不能备份"); }

std::mutex copy_hook_mutex;
std::function<void()> copy_hook;

// VACUUM INTO through a read-only connection of its own, never the writer: in
// write-ahead-log mode its read transaction copies the last committed state while
// writers go on. It stops with the backups' interruption.
// With `progress`, told the share of the source's size written so far, up to `share_percent`.
void copy_database(const fs::path& from, const fs::path& to, const PercentProgress& progress, int share_percent) {
    const Connection source = open_connection(from, OpenMode::read_only);
    struct Pending {
        sqlite3* conn;
        std::function<void()> hook;
        const PercentProgress* progress;
        const fs::path* to;
        std::uintmax_t source_bytes;
        int share_percent;
    } pending{source.get(), {}, &progress, &to, 0, share_percent};
    if (progress) {
        std::error_code ec;
        pending.source_bytes = fs::file_size(from, ec);
    }
    {
        std::lock_guard lock(copy_hook_mutex);
        pending.hook = copy_hook;
    }
    // A test's hook is met early in a small copy too.
    sqlite3_progress_handler(
        source.get(), pending.hook ? 16 : kInterruptCheckSteps,
        [](void* p) {
            auto& state = *static_cast<Pending*>(p);
            // Inside the copy's own transaction, once it reads the database (earlier
            // steps read it in passing, before the copy's snapshot is taken).
            if (state.hook && sqlite3_get_autocommit(state.conn) == 0 &&
                sqlite3_txn_state(state.conn, "main") == SQLITE_TXN_READ) {
                std::exchange(state.hook, {})();
            }
            if (*state.progress && state.source_bytes > 0) {
                std::error_code ec;
                const std::uintmax_t written = fs::file_size(*state.to, ec);
                if (!ec) {
                    (*state.progress)(static_cast<int>(std::min(written, state.source_bytes) * state.share_percent /
                                                       state.source_bytes));
                }
            }
            return backups_interrupted() ? 1 : 0;
        },
        &pending);
    Stmt(source.get(), "VACUUM INTO ?;").bind_text(1, path_to_utf8(to)).run();
}

}  // namespace

void set_backup_copy_hook(std::function<void()> hook) {
    std::lock_guard lock(copy_hook_mutex);
    copy_hook = std::move(hook);
}

void ensure_backup_dir(const fs::path& dir) {
    std::error_code ec;
    const bool existed = fs::exists(dir, ec);
    if (fs::create_directories(dir, ec) && !existed) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (is_disk_full(ec)) raise_backup_disk_full(dir);
    std::error_code status_error;
    const fs::file_status status = fs::status(dir, status_error);
    if (status_error) raise_unwritable(dir, "：" + file_error_reason(status_error));
    if (!fs::is_directory(status)) raise_unwritable(dir, "：路径不是目录");
    probe_write(dir);
}

std::string backup_stamp(std::chrono::system_clock::time_point at) {
    return local_text(std::chrono::system_clock::to_time_t(at), "%Y%m%d-%H%M%S");
}

std::optional<std::string> backup_name_stamp(const fs::path& file) {
    const std::string name = path_to_utf8(file.filename());
    if (!name.starts_with("app-") || !name.ends_with(".db")) return std::nullopt;
    const std::string_view core = std::string_view(name).substr(4, name.size() - 7);
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    };
    if (core.size() < 17 || core[8] != '-' || core[15] != '-') return std::nullopt;
    if (!digits(core.substr(0, 8)) || !digits(core.substr(9, 6))) return std::nullopt;
    return std::string(core.substr(0, 15));
}

// Writes and checks the copy; backup_database reads a full disk met on the way as its own error.
static BackupResult backup_database_unchecked(Db& db, const fs::path& dir, std::string_view tag, BackupLock* lock,
                                              const PercentProgress& progress) {
    // The copy writes about as much as its check then reads: it is half of the way. SQLite
    // checks a file within one step of its program, which no progress handler sees: the
    // check is told only by the step's repeated percent.
    constexpr int kCopyShare = 50;
    check_backups_interrupted();
    if (db.damage().found()) refuse_damaged_copy();
    ensure_backup_dir(dir);
    BackupTempFile temp(dir, "app-" + backup_stamp() + "-" + std::string(tag));
    const fs::path& target = temp.path();
    if (lock != nullptr) lock->note_writing(target);
    // A copy that is interrupted, or whose source the structure check finds damaged, is
    // no backup: only the reason is raised (the temporary file goes with `temp`).
    const auto raise_if_refused = [&] {
        if (!backups_interrupted() && !db.damage().found()) return;
        check_backups_interrupted();
        refuse_damaged_copy();
    };
    try {
        // The copy reads through a connection of its own: damage it meets is noted as the
        // Db's own reads would note it, and the log is not restarted while it reads.
        const Db::LongRead long_read(db);
        db.damage().watch([&] { copy_database(db.path(), target, progress, kCopyShare); });
        verify_backup_integrity(target);
        verify_backup_schema(target, static_cast<int>(db.schema_version()));
    } catch (...) {
        raise_if_refused();
        throw;
    }
    // A check of the file that runs behind the server may still find what the copy
    // passed over (a damaged free list, a page no table reaches): its verdict decides.
    db.damage().await_verdict();
    raise_if_refused();
    const std::uint64_t bytes = file_size_of(target);
    const BackupResult result{temp.publish(), bytes};
    if (lock != nullptr) lock->note_writing({});
    return result;
}

BackupResult backup_database(Db& db, const fs::path& dir, std::string_view tag, BackupLock* lock,
                             const PercentProgress& progress) {
    try {
        return backup_database_unchecked(db, dir, tag, lock, progress);
    } catch (const AppError& e) {
        if (e.code == kDiskFullCode) raise_backup_disk_full(dir);
        if (is_backup_interruption(e)) {
            log_message(LogLevel::WARN, "备份已中断（" + std::string(tag) + "）：程序正在停止");
        }
        throw;
    } catch (const std::system_error& e) {
        if (is_disk_full(e.code())) raise_backup_disk_full(dir);
        throw;
    }
}

std::string file_modified_text(const fs::path& file) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec) return {};
    const auto system = std::chrono::file_clock::to_sys(written);
    return local_text(std::chrono::system_clock::to_time_t(
                          std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)),
                      "%Y-%m-%d %H:%M:%S");
}

std::uint64_t file_size_of(const fs::path& file) { return fs::file_size(file); }

}  // namespace vantri
