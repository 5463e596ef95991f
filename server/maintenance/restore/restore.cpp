#include "maintenance/restore/restore.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/data_dir.h"
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/file_error_reason.h"
#include "core/request_context.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/env.h"
#include "maintenance/restore/backup_content.h"
#include "platform/file_copy.h"
#include "platform/file_holder.h"
#include "platform/file_sync.h"
#include "platform/held_file.h"
#include "platform/owner_only_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// How long a restore waits for a backup of another process to finish, and how often it looks.
constexpr std::chrono::seconds kBackupWait{300};
constexpr std::chrono::seconds kBackupWaitStep{1};

// The write-ahead log and shared-memory files of a database, in the order they go.
std::vector<fs::path> logs_of(const fs::path& target) {
    std::vector<fs::path> files;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = target;
        companion += suffix;
        files.push_back(companion);
    }
    return files;
}

// The database and its log files, in the order they go.
std::vector<fs::path> database_files(const fs::path& target) {
    std::vector<fs::path> files{target};
    for (const fs::path& log : logs_of(target)) files.push_back(log);
    return files;
}

const char* const kInterrupted = "恢复已中断：程序正在停止，数据库未改动";

std::mutex hook_mutex;
std::function<void(RestoreStep)> step_hook;

void reach(RestoreStep step) {
    std::function<void(RestoreStep)> hook;
    {
        const std::lock_guard lock(hook_mutex);
        hook = step_hook;
    }
    if (hook) hook(step);
}

// Ends the restore while nothing at the target has changed, when the process is stopping.
void check_interrupted() {
    if (backups_interrupted()) throw AppError("RESTORE_INTERRUPTED", kInterrupted);
}

// Why an operation on `file` failed; a file another program holds is named.
std::string reason_about(const std::error_code& ec, const fs::path& file) {
    if (platform::held_by_another_program(ec)) return file_error_reason(ec) + "：" + path_to_utf8(file);
    return file_error_reason(ec);
}

// The copy over `to`; the reason when it fails.
std::string copy_private(Env& env, const fs::path& from, const fs::path& to) {
    const platform::FileCopy copy = env.copy_file(from, to);
    return copy.error ? reason_about(copy.error, copy.failed) : std::string();
}

// Whether the database file passes SQLite's integrity check.
bool intact_file(const fs::path& file) {
    try {
        verify_backup_integrity(file);
        return true;
    } catch (const AppError&) {
        return false;
    }
}

// Whether a copy that reported success is whole: a byte copy as long as its source, and
// readable as a database whenever its source is (a damaged database is copied as it is;
// `source_intact` tells, asked only when the copy fails its check). Empty when it is,
// else why not.
std::string check_copy(Env& env, const fs::path& from, const fs::path& copy, bool byte_copy,
                       const std::function<bool()>& source_intact) {
    if (byte_copy) {
        std::error_code ec;
        const std::uintmax_t want = env.file_size(from, ec);
        if (ec) return reason_about(ec, from);
        const std::uintmax_t got = env.file_size(copy, ec);
        if (ec) return reason_about(ec, copy);
        if (got != want) {
            return "副本不完整（" + std::to_string(got) + " 字节，应为 " + std::to_string(want) + " 字节）";
        }
    }
    try {
        verify_backup_integrity(copy);
        return {};
    } catch (const AppError& e) {
        if (!source_intact()) return {};
        return std::string("副本检查未通过：") + e.what();
    }
}

// copy_private, then check_copy of the byte copy.
std::string copy_checked(Env& env, const fs::path& from, const fs::path& to) {
    std::string reason = copy_private(env, from, to);
    if (reason.empty()) reason = check_copy(env, from, to, true, [&] { return intact_file(from); });
    return reason;
}

// Removes a copy the restore was making, with the -wal and -shm a check of it left.
void discard(Env& env, const fs::path& copy) {
    for (const fs::path& file : database_files(copy)) {
        std::error_code ignored;
        env.remove(file, ignored);
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const fs::path abs_a = fs::absolute(a, ec);
    if (ec) return false;
    const fs::path abs_b = fs::absolute(b, ec);
    if (ec) return false;
    if (abs_a.lexically_normal() == abs_b.lexically_normal()) return true;
    // Another name for the same file: a link, a hard link, another spelling.
    return fs::equivalent(a, b, ec) && !ec;
}

// Removes the files; the reason of the first that cannot be removed. A file whose status
// cannot be read counts as absent, unless `status_errors_fail`.
std::string remove_files(Env& env, const std::vector<fs::path>& files, bool status_errors_fail) {
    for (const fs::path& file : files) {
        std::error_code ec;
        const fs::file_status status = env.symlink_status(file, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory &&
            ec != std::errc::filename_too_long && status_errors_fail) {
            return file_error_reason(ec);
        }
        if (ec || !fs::exists(status)) continue;
        env.remove(file, ec);
        if (ec) return reason_about(ec, file);
    }
    return {};
}

// Whether the target exists; a status that cannot be read is no answer and raises.
bool target_exists(Env& env, const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = env.status(target, ec);
    if (ec && status.type() != fs::file_type::not_found) {
        throw AppError("RESTORE_FAILED", "无法读取数据库文件状态：" + file_error_reason(ec));
    }
    return fs::exists(status);
}

// Takes the backup lock of `dir` for the restore: a backup of another process that is
// copying the old database (or writing its audit row into it) is waited for, up to
// kBackupWait; then the restore is refused with nothing changed.
void take_backup_lock(Env& env, const fs::path& dir, std::optional<BackupLock>& lock) {
    const Env::SteadyTime deadline = env.steady_now() + kBackupWait;
    std::mutex mutex;
    std::condition_variable wake;
    for (bool logged = false;; logged = true) {
        check_interrupted();
        lock.emplace(dir);
        if (lock->acquired()) return;
        const std::string busy = "另一个备份任务正在进行（" + lock->holder_text() + "）";
        lock.reset();
        const Env::SteadyTime now = env.steady_now();
        const std::string seconds = std::to_string(kBackupWait.count());
        if (now >= deadline) {
            throw AppError("BACKUP_BUSY", busy + "，已等待 " + seconds + " 秒仍未结束；恢复未执行，数据库未改动，请稍后重试。");
        }
        if (!logged) log_message(LogLevel::INFO, busy + "，恢复等待其结束（最多 " + seconds + " 秒）");
        std::unique_lock held(mutex);
        env.wait_until(held, wake, std::min(now + kBackupWaitStep, deadline), [] { return backups_interrupted(); });
    }
}

// Moves every commit of the log into the database file; true only when the log then holds
// none (a reader of another process on an older snapshot keeps the checkpoint from ending).
bool checkpoint_fully(const fs::path& target) {
    try {
        const Connection conn = open_connection(target, OpenMode::read_write);
        Stmt st(conn.get(), R"(PRAGMA wal_checkpoint(TRUNCATE);)");
        if (!st.step()) return false;
        // busy, frames in the log, frames moved into the file (-1 and -1 without a log)
        return st.column_int(0) == 0 && st.column_int(1) == st.column_int(2);
    } catch (const std::exception&) {
        return false;
    }
}

// Copies the database that the connection `from` reads, the commits still in its log
// included, into the new file `to`, through SQLite's backup interface. The copy needs no
// journal: one that breaks off is removed.
// The copy goes in steps, each reported to `progress` when done; a stop of the process
// ends it between two steps, with kInterrupted as the reason (a copy of a large database
// onto a slow disk would otherwise keep the process for minutes).
std::string copy_database(sqlite3* from, const fs::path& to, const RestoreProgress& progress = {}) {
    constexpr int kPagesPerStep = 1024;
    try {
        platform::ensure_owner_only_file(to);
        const Connection target = open_connection(to, OpenMode::read_write);
        exec_sql(target.get(), "PRAGMA journal_mode=OFF;");
        sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", from, "main");
        if (copy == nullptr) return sqlite_error_text(target.get());
        int stepped = SQLITE_OK;
        bool interrupted = false;
        while (stepped == SQLITE_OK && !(interrupted = backups_interrupted())) {
            stepped = sqlite3_backup_step(copy, kPagesPerStep);
            if (progress && (stepped == SQLITE_OK || stepped == SQLITE_DONE)) {
                const int total = sqlite3_backup_pagecount(copy);
                progress(total - sqlite3_backup_remaining(copy), total);
            }
        }
        const int finished = sqlite3_backup_finish(copy);
        if (interrupted) return kInterrupted;
        const int failed = stepped != SQLITE_DONE ? stepped : finished;
        if (failed == SQLITE_OK) return {};
        return backup_failure_reason(target.get(), to);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// copy_database of the file `from`, read on a connection of its own.
std::string copy_through_sqlite(const fs::path& from, const fs::path& to) {
    try {
        const Connection source = open_connection(from, OpenMode::read_only);
        return copy_database(source.get(), to);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Whether the connection's database passes SQLite's integrity check.
bool intact_database(sqlite3* conn) {
    try {
        Stmt st(conn, R"(PRAGMA integrity_check;)");
        return st.step() && st.column_text(0) == "ok";
    } catch (const AppError&) {
        return false;
    }
}

// Takes the database at `target` for the restore alone, until the connection returned
// closes: a connection in exclusive locking mode holds SQLite's exclusive lock on the file,
// so no other program reads or writes it meanwhile, and the log has been checkpointed into
// the file and emptied. Another program that has the database open (a reader on an old
// snapshot, a writer, a server) keeps the lock from being taken, past the busy wait:
// AppError DATABASE_IN_USE, and nothing has changed; on Windows so does a program that
// holds the file open without delete sharing (the restore could not replace it). A file
// that SQLite cannot take as a database (damaged, unreadable) gives no connection.
Connection take_database(const fs::path& target) {
    const auto in_use = [&](const std::string& cause) {
        return AppError("DATABASE_IN_USE", "恢复未执行，数据库未改动：" + cause +
                                               "。恢复需要独占数据库，请先关闭使用它的程序（或停止服务）再重试");
    };
    if (const std::error_code held = platform::refusal_by_holder(target, platform::HeldAccess::replace)) {
        throw in_use(reason_about(held, target));
    }
    Connection conn;
    try {
        conn = open_connection(target, OpenMode::read_write);
    } catch (const AppError&) {
        return {};
    }
    // The lock is taken as the file is first read, and kept until the connection closes.
    const int taken = sqlite3_exec(conn.get(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr,
                                   nullptr, nullptr);
    if ((taken & 0xff) == SQLITE_BUSY || (taken & 0xff) == SQLITE_LOCKED) {
        throw in_use("数据库正被另一个程序打开：" + path_to_utf8(target));
    }
    if (taken != SQLITE_OK) return {};
    try {
        Stmt st(conn.get(), R"(PRAGMA wal_checkpoint(TRUNCATE);)");
        // busy, frames in the log, frames moved into the file (-1 and -1 without a log)
        if (!st.step() || st.column_int(0) != 0 || st.column_int(1) != st.column_int(2)) return {};
    } catch (const AppError&) {
        return {};
    }
    return conn;
}

// The backup file itself, a link to one included: anything else (a folder, a pipe, a
// device) is refused before it is opened, as reading it may never end.
void check_backup_is_file(Env& env, const fs::path& backup) {
    std::error_code ec;
    const fs::file_status status = env.status(backup, ec);
    if (status.type() == fs::file_type::not_found) {
        throw AppError("BACKUP_NOT_FOUND", "备份文件不存在：" + path_to_utf8(backup));
    }
    if (ec) throw AppError("BACKUP_INVALID", "无法读取备份文件：" + reason_about(ec, backup));
    if (status.type() != fs::file_type::regular) {
        throw AppError("BACKUP_INVALID", "备份不是普通文件（可能是文件夹、管道或设备）：" + path_to_utf8(backup));
    }
}

// The backup copied to `copy` as SQLite reads it, with the commits that a log beside it
// holds (a copy of a live data folder): the one read of the backup, made before anything
// else, so that what the checks then read and what replaces the database is the same
// content whatever happens to the backup meanwhile. AppError as the checks of the backup
// would give (BACKUP_NOT_FOUND, BACKUP_INVALID), or RESTORE_FAILED "恢复失败：复制备份失败：…".
void copy_backup_in(Env& env, const fs::path& backup, const fs::path& copy, const RestoreProgress& progress) {
    std::string reason;
    try {
        const BackupReader source(backup);
        reason = copy_database(source.get(), copy, progress);
    } catch (const AppError& e) {
        reason = e.what();
    }
    if (reason.empty()) return;
    discard(env, copy);
    check_interrupted();
    // A backup that cannot be read is refused as such: one that is no file by now (opened
    // without waiting, and refused) as the type check would have refused it.
    check_backup_is_file(env, backup);
    verify_backup_integrity(backup);
    throw AppError("RESTORE_FAILED", "恢复失败：复制备份失败：" + reason + "；恢复未执行，数据库未改动");
}

// Refuses a backup whose schema version is unknown or newer than the program; `backup`
// names it in the message.
void check_schema_version(int version, const fs::path& backup) {
    const int latest = latest_schema_version();
    if (version <= 0) {
        throw AppError("SCHEMA_UNKNOWN",
                       "无法识别备份的数据库结构版本（缺少 schema_migration / user_version），为避免覆盖现有数据，已拒绝恢复：" +
                           path_to_utf8(backup));
    }
    if (version > latest) {
        throw AppError("SCHEMA_TOO_NEW", "备份的数据库结构版本为 v" + std::to_string(version) + "，高于当前程序支持的 v" +
                                             std::to_string(latest) + "，请先把程序升级到对应版本再恢复。");
    }
    if (version < latest) {
        log_message(LogLevel::WARN, "恢复的备份结构版本 v" + std::to_string(version) + " 低于当前 v" +
                                        std::to_string(latest) + "，恢复后将在启动时自动迁移");
    }
}

// What the checks read of the copy of the backup: its schema version and the digest of
// its content.
struct CopyContent {
    int schema_version = 0;
    std::string digest;
};

// The checks of the copy of the backup, which is what replaces the database: integrity,
// then schema version and content digest in one read. AppError BACKUP_INVALID as
// verify_backup_integrity gives it, or "备份文件无法读取：…".
CopyContent check_copy_content(const fs::path& copy) {
    verify_backup_integrity(copy);
    try {
        const BackupReader reader(copy);
        exec_sql(reader.get(), "BEGIN;");
        CopyContent content{schema_version_of(reader.get()), content_digest(reader.get())};
        exec_sql(reader.get(), "COMMIT;");
        return content;
    } catch (const AppError& e) {
        if (backups_interrupted()) throw;
        throw AppError("BACKUP_INVALID", std::string("备份文件无法读取：") + e.what());
    }
}

// The copy the checks read, held since before they ran, is still what its name names,
// unchanged since `checked` (its identity once they were done): else the restore is
// refused, nothing changed, as what would be renamed is not what was checked.
void check_copy_unchanged(const platform::HeldFile& held, const platform::FileIdentity& checked, const fs::path& copy) {
    if (held.named_by(copy) && held.identity() == checked) return;
    throw AppError("RESTORE_FAILED", "恢复副本在检查后被改动或替换：" + path_to_utf8(copy));
}

// check_copy_content once more, just before the copy is renamed: the same content, in the
// same file as the first time, else RESTORE_FAILED as check_copy_unchanged gives it.
void check_copy_again(const platform::HeldFile& held, const platform::FileIdentity& checked_copy,
                      const CopyContent& checked, const fs::path& copy) {
    std::string why;
    try {
        if (check_copy_content(copy).digest != checked.digest) why = "内容与检查时不同";
    } catch (const AppError& e) {
        if (backups_interrupted()) throw;
        why = e.what();
    }
    if (!why.empty()) throw AppError("RESTORE_FAILED", "恢复副本在检查后被改动或替换：" + path_to_utf8(copy) + "（" + why + "）");
    check_copy_unchanged(held, checked_copy, copy);
}

// What the caller showed of the backup differs from the copy of it (`copied`, what the
// checks read of it): the reason, empty when it does not. A request of an older version,
// which showed no digest, is compared by the backup's size and time.
std::string differs_from_shown(Env& env, const fs::path& backup, const ShownBackup& shown, const CopyContent& copied) {
    if (copied.schema_version != shown.schema_version) {
        return "结构版本为 v" + std::to_string(copied.schema_version) + "，检查时为 v" + std::to_string(shown.schema_version);
    }
    if (!shown.digest.empty()) return copied.digest == shown.digest ? std::string() : "内容与检查时不同";
    std::error_code ec;
    const std::uintmax_t bytes = env.file_size(backup, ec);
    if (ec) return reason_about(ec, backup);
    if (static_cast<std::int64_t>(bytes) != shown.bytes) {
        return "大小为 " + std::to_string(bytes) + " 字节，检查时为 " + std::to_string(shown.bytes) + " 字节";
    }
    if (const std::string modified = file_modified_text(backup); modified != shown.modified_at) {
        return "修改时间为 " + modified + "，检查时为 " + shown.modified_at;
    }
    return {};
}

fs::path log_of(const fs::path& target) {
    fs::path log = target;
    log += "-wal";
    return log;
}

bool has_content(Env& env, const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = env.file_size(file, ec);
    return !ec && size > 0;
}

// The safety copy of the database at `target`, with every commit it holds: made through
// `held` (take_database) when the restore holds the database. Otherwise a plain copy of
// the file once a full checkpoint has moved the log into it, else a copy made through
// SQLite, which reads the log too; a database SQLite cannot read at all is copied as it
// is, with its log beside the copy ("<copy>-wal") when the log holds anything, so that the
// log the restore then removes is never the only place of a commit. The copy is written
// under a temporary name (maintenance/backup/backup_temp_file.h) and named dir/<base>.db (or the next free
// "-<n>") once it and its folder are on the disk; `safety` is set to that name. The
// reason of a failure, after which nothing of the copy remains; a stop of the process
// ends a copy through SQLite (kInterrupted) and is not met by a plain copy instead.
std::string make_safety_copy(Env& env, sqlite3* held, const fs::path& target, const fs::path& dir,
                             const std::string& base, fs::path& safety, const PercentProgress& progress) {
    try {
        BackupTempFile temp(dir, base);
        const fs::path& copy = temp.path();
        std::string reason;
        bool with_log = false;
        if (held != nullptr) {
            // The copy writes as much as its check then reads: it is half of the way.
            RestoreProgress copied;
            if (progress) {
                copied = [&](std::int64_t done, std::int64_t total) {
                    progress(total > 0 ? static_cast<int>(done * 50 / total) : 50);
                };
            }
            reason = copy_database(held, copy, copied);
            if (reason.empty()) reason = check_copy(env, target, copy, false, [&] { return intact_database(held); });
        } else if (checkpoint_fully(target)) {
            reason = copy_checked(env, target, copy);
        } else if (const std::string unread = copy_through_sqlite(target, copy); !unread.empty()) {
            if (backups_interrupted()) return unread;
            log_message(LogLevel::WARN, "恢复前备份无法经 SQLite 读取数据库（" + unread + "），按原样复制");
            reason = copy_checked(env, target, copy);
            if (reason.empty() && has_content(env, log_of(target))) {
                with_log = true;
                reason = copy_private(env, log_of(target), log_of(copy));
                // A log is no database: only its length is checked.
                if (reason.empty()) {
                    reason = check_copy(env, log_of(target), log_of(copy), true, [] { return false; });
                }
            }
        } else {
            reason = check_copy(env, target, copy, false, [&] { return intact_file(target); });
        }
        // A copy that broke off is no safety copy: it goes with `temp`.
        if (!reason.empty()) return reason;
        safety = with_log ? temp.publish({"-wal"}) : temp.publish();
        return {};
    } catch (const std::system_error& e) {
        return file_error_reason(e.code());
    }
}

// Puts the file now at `target` on the disk, with its folder's entries.
std::string flush_with_folder(const fs::path& target) {
    platform::FileSync& sync = platform::file_sync();
    std::error_code ec = sync.flush_file(target);
    if (!ec) ec = sync.flush_directory(platform::folder_of(target));
    return ec ? file_error_reason(ec) : std::string();
}

// The copy of `from` at `to`, checked and flushed to the disk; the reason when that fails,
// after which nothing of the copy remains.
std::string copy_and_flush(Env& env, const fs::path& from, const fs::path& to) {
    std::string reason = copy_checked(env, from, to);
    if (reason.empty()) {
        if (const std::error_code ec = platform::file_sync().flush_file(to)) reason = file_error_reason(ec);
    }
    if (!reason.empty()) discard(env, to);
    return reason;
}

// The safety copy of an earlier attempt that serves again: its path, empty when that
// attempt found no database; nothing when a copy is to be made now.
std::optional<fs::path> earlier_safety_copy(Env& env, const fs::path& dir, const RestoreResume& resume) {
    if (!resume.earlier_safety_copy) return std::nullopt;
    const std::string& name = *resume.earlier_safety_copy;
    if (name.empty()) return fs::path();
    if (is_safe_file_name(name)) {
        const fs::path copy = dir / path_from_utf8(name);
        std::error_code ec;
        if (env.status(copy, ec).type() == fs::file_type::regular) {
            log_message(LogLevel::INFO, "继续上次中断的恢复，沿用其恢复前备份：" + name);
            return copy;
        }
    }
    log_message(LogLevel::WARN, "上次中断的恢复所做的恢复前备份已不在：" + name + "，重新备份当前数据库");
    return std::nullopt;
}

struct RestoreAudit {
    std::string actor;
    std::string source;
    std::string backup_name;
    int schema_version = 0;
    fs::path safety_copy;
    bool target_existed = false;
    std::string error;
    std::string confirmation_id;  // the request id of its row: the page's id of the confirmation
};

std::string restore_detail(const RestoreAudit& a) {
    std::string detail = "来源: " + (a.source.empty() ? std::string("未知") : a.source) + "；备份: " + a.backup_name;
    detail += a.error.empty() ? "；schema: v" + std::to_string(a.schema_version) : "；失败原因: " + a.error;
    detail += "；恢复前安全备份: ";
    if (!a.safety_copy.empty()) {
        detail += path_to_utf8(a.safety_copy.filename());
    } else {
        detail += a.target_existed ? "无（在创建安全备份前失败）" : "无（目标库原本不存在）";
    }
    return detail;
}

// The restore's audit row, written into the database now at the target. A database
// older than the audit log gets none; one whose audit log predates the request columns
// gets the row without them. The row carries the page's id of the confirmation carried out
// as its request id. The reason when the row could not be written.
std::string audit_restore(Env& env, const fs::path& target, const RestoreAudit& a) {
    std::error_code ec;
    if (a.actor.empty() || !fs::exists(env.status(target, ec))) return {};
    try {
        Db db(target, 1);
        if (db.schema_version() < 5) {
            log_message(LogLevel::WARN, "恢复审计跳过：目标库 schema 早于 v5，没有 audit_log");
            return {};
        }
        const std::string detail = restore_detail(a);
        db.write([&](sqlite3* conn) {
            if (column_exists(conn, "audit_log", "request_id")) {
                std::string& request_id = request_context().request_id;
                const std::string before = std::exchange(request_id, a.confirmation_id);
                try {
                    insert_audit_row(conn, a.actor, "restore", "database", 0, a.backup_name, detail);
                } catch (...) {
                    request_id = before;
                    throw;
                }
                request_id = before;
                return;
            }
            Stmt(conn, R"(INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail) VALUES (?, ?, 'restore', 'database', 0, ?, ?);)")
                .bind_text(1, now_text())
                .bind_text(2, a.actor)
                .bind_text(3, a.backup_name)
                .bind_text(4, detail)
                .run();
        });
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        log_message(LogLevel::WARN, "恢复审计写入失败: " + reason);
        return reason;
    }
    return {};
}

}  // namespace

void set_restore_step_hook(std::function<void(RestoreStep)> hook) {
    const std::lock_guard lock(hook_mutex);
    step_hook = std::move(hook);
}

std::vector<std::string> restore_warnings(const std::string& flush_error, const std::string& audit_error) {
    std::vector<std::string> warnings;
    if (!flush_error.empty()) {
        warnings.push_back("恢复已完成，但恢复后的数据库未能写入磁盘：" + flush_error +
                           "；断电或系统崩溃后可能回到恢复前的数据库，请尽快检查磁盘并重新备份");
    }
    if (!audit_error.empty()) warnings.push_back("恢复已完成，但审计记录未能写入：" + audit_error);
    return warnings;
}

void check_restore_schema(const fs::path& backup) { check_schema_version(backup_schema_version(backup), backup); }

fs::path restore_copy_path(const fs::path& database) {
    fs::path copy = database;
    copy += ".restore-tmp";
    return copy;
}

void remove_restore_leftovers(const fs::path& database, Env& env) {
    const fs::path copy = restore_copy_path(database);
    bool removed = false;
    for (const fs::path& file : database_files(copy)) {
        std::error_code ec;
        if (!fs::exists(env.symlink_status(file, ec))) continue;
        env.remove(file, ec);
        if (ec) {
            log_message(LogLevel::WARN, "无法删除中断的恢复留下的文件：" + path_to_utf8(file) + "（" + file_error_reason(ec) + "）");
        } else {
            removed = true;
        }
    }
    if (removed) log_message(LogLevel::WARN, "已删除中断的恢复留下的文件：" + path_to_utf8(copy));
}

std::string restore_rollback(const fs::path& database, const fs::path& safety_copy, Env& env, std::string* unflushed) {
    const fs::path copy = restore_copy_path(database);
    if (const std::string reason = copy_and_flush(env, safety_copy, copy); !reason.empty()) {
        return "无法写回安全备份：" + reason;
    }
    if (const std::string reason = remove_files(env, logs_of(database), false); !reason.empty()) {
        discard(env, copy);
        return "无法清理目标文件：" + reason;
    }
    bool renamed = false;
    if (const std::error_code ec = platform::file_sync().rename_over(copy, database, renamed)) {
        if (!renamed) {
            discard(env, copy);
            return "无法写回安全备份：" + file_error_reason(ec);
        }
        if (unflushed != nullptr) *unflushed = file_error_reason(ec);
    }
    // A safety copy that kept the log of a database SQLite could not read gets it back too.
    std::error_code ec;
    std::string reason;
    if (fs::exists(env.status(log_of(safety_copy), ec))) {
        reason = copy_private(env, log_of(safety_copy), log_of(database));
        if (reason.empty()) reason = flush_with_folder(log_of(database));
    }
    return reason.empty() ? std::string() : "无法写回安全备份：" + reason;
}

RestoreOutcome restore_database(const fs::path& backup, const fs::path& database, const std::string& actor,
                                const std::string& source, const fs::path& backups_dir, Env& env,
                                const RestoreResume& resume) {
    RestoreOutcome outcome;
    outcome.database = database;
    RestoreAudit audit{actor, source, path_to_utf8(backup.filename()), 0, {}, false, {}, resume.confirmation_id};
    std::error_code ec;
    audit.target_existed = fs::exists(env.status(database, ec));
    // Held to the end, the audit included, once taken.
    std::optional<BackupLock> backup_lock;
    // Whether anything at the target has changed: from then on the restore finishes.
    bool touched = false;
    // The copy the backup is read into, renamed over the target at the end; whatever
    // happens before that, it goes.
    const fs::path copy = restore_copy_path(database);
    bool copy_placed = false;
    const auto discard_copy = [&] {
        if (!copy_placed) discard(env, copy);
    };
    try {
        check_backup_is_file(env, backup);
        reach(RestoreStep::source_checked);
        check_interrupted();
        remove_restore_leftovers(database, env);
        // Read once, first: every check below reads the copy, which is what is put in place.
        copy_backup_in(env, backup, copy, resume.copy_progress);
        // Held from before its checks until it is renamed: what is renamed is what they read.
        std::error_code held_error;
        platform::HeldFile held_copy = platform::HeldFile::open(copy, held_error);
        if (held_error) throw AppError("RESTORE_FAILED", "恢复失败：无法打开恢复副本：" + reason_about(held_error, copy));
        const CopyContent checked = check_copy_content(copy);
        const platform::FileIdentity checked_copy = held_copy.identity();
        check_copy_unchanged(held_copy, checked_copy, copy);
        outcome.schema_version = checked.schema_version;
        check_schema_version(outcome.schema_version, backup);
        if (same_file(backup, database)) throw AppError("INVALID_INPUT", "恢复源与目标数据库相同");
        if (resume.shown) {
            if (const std::string changed = differs_from_shown(env, backup, *resume.shown, checked);
                !changed.empty()) {
                throw AppError("BACKUP_CHANGED", "备份在检查后被改动（" + changed + "）：" + path_to_utf8(backup.filename()) +
                                                     "；恢复未执行，数据库未改动，请重新选择备份");
            }
        }
        reach(RestoreStep::copy_checked);
        const fs::path dir = backups_dir.empty() ? database.parent_path() / "backups" : backups_dir;
        ensure_backup_dir(dir);
        take_backup_lock(env, dir, backup_lock);
        // The database, held for the restore alone from before the safety copy until it
        // has been replaced (no connection for a file SQLite cannot read).
        Connection held;
        const bool target_there = target_exists(env, database);
        if (target_there) {
            check_interrupted();
            held = take_database(database);
        }
        if (const std::optional<fs::path> earlier = earlier_safety_copy(env, dir, resume)) {
            outcome.safety_backup = *earlier;
            audit.target_existed = !earlier->empty();
        } else if (target_there) {
            fs::path safety;
            if (const std::string reason =
                    make_safety_copy(env, held.get(), database, dir, "pre-restore-" + backup_stamp(env.now()), safety,
                                     resume.safety_copy_progress);
                !reason.empty()) {
                throw AppError("RESTORE_FAILED", "无法创建恢复前备份：" + reason);
            }
            outcome.safety_backup = safety;
        }
        audit.safety_copy = outcome.safety_backup;
        if (!outcome.safety_backup.empty()) {
            log_message(LogLevel::INFO, "恢复前备份：" + path_to_utf8(outcome.safety_backup));
        }
        if (resume.before_target_changes) resume.before_target_changes(outcome.safety_backup);
        try {
            check_interrupted();
            // Checked again, now that nothing is left to wait for: a copy truncated, damaged
            // or replaced since (during the lock wait and the safety copy) is not renamed.
            check_copy_again(held_copy, checked_copy, checked, copy);
            const std::uintmax_t bytes = env.file_size(copy, ec);
            if (ec) throw AppError("RESTORE_FAILED", "无法读取恢复后的文件大小：" + file_error_reason(ec));
            outcome.bytes = static_cast<std::int64_t>(bytes);
            if (const std::error_code flushed = platform::file_sync().flush_file(copy)) {
                throw AppError("RESTORE_FAILED", "无法将恢复后的数据库写入磁盘：" + file_error_reason(flushed));
            }
            if (!held && target_exists(env, database) && !checkpoint_fully(database) &&
                has_content(env, log_of(database))) {
                log_message(LogLevel::WARN, "恢复前数据库的日志未能全部并入（另一进程正读取旧快照），最后的提交只在恢复前备份中：" +
                                                path_to_utf8(outcome.safety_backup.filename()));
            }
            check_interrupted();
            if (held) {
                if (platform::open_files_can_be_replaced()) {
                    // Kept open through the rename; as it then closes it removes nothing by
                    // name (the log at the old name may by then be the restored database's).
                    int persist = 1;
                    sqlite3_file_control(held.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
                } else {
                    // Windows removes and replaces no file that is open: the database is let go
                    // here (it removes its emptied log as it closes). A program that opens it
                    // from now on holds it without delete sharing, and the removal or the
                    // rename below refuses, naming the file.
                    held.reset();
                }
            }
            // The old log goes before the rename: SQLite would apply it to the restored file.
            // Removing a log that still holds commits changes the database (they are in the
            // safety copy); removing an empty one, or the -shm, does not.
            const bool log_holds_commits = has_content(env, log_of(database));
            for (const fs::path& log : logs_of(database)) {
                if (const std::string reason = remove_files(env, {log}, true); !reason.empty()) {
                    throw AppError("RESTORE_FAILED", "无法清理旧数据库文件：" + reason);
                }
                if (log == log_of(database)) touched = log_holds_commits;
            }
            if (const std::error_code flushed = platform::file_sync().flush_directory(platform::folder_of(database))) {
                throw AppError("RESTORE_FAILED", "无法清理旧数据库文件：" + file_error_reason(flushed));
            }
            check_copy_unchanged(held_copy, checked_copy, copy);
            held_copy.close();
            bool renamed = false;
            if (const std::error_code ec = platform::file_sync().rename_over(copy, database, renamed)) {
                if (!renamed) throw AppError("RESTORE_FAILED", "无法替换数据库文件：" + reason_about(ec, database));
                // The restored database is in place: that is the outcome, told with the flush that failed.
                outcome.flush_error = file_error_reason(ec);
                log_error(restore_warnings(outcome.flush_error, {}).front() + "：" + path_to_utf8(database));
            }
            copy_placed = true;
            touched = true;
            held.reset();
        } catch (const std::exception& e) {
            held.reset();
            // Let go first: on Windows a removed file that is still open keeps its name, which
            // a rollback copies into.
            held_copy.close();
            discard(env, copy);
            if (!touched && backups_interrupted()) throw;
            std::string message = std::string("恢复失败：") + e.what();
            if (!touched) {
                if (!outcome.safety_backup.empty()) {
                    message += "；恢复未执行，数据库未改动（恢复前安全备份 " +
                               path_to_utf8(outcome.safety_backup.filename()) + " 已保留）";
                }
            } else if (!outcome.safety_backup.empty()) {
                std::string unflushed;
                const std::string reason = restore_rollback(database, outcome.safety_backup, env, &unflushed);
                if (reason.empty()) {
                    message += "；已回滚到恢复前状态（安全备份 " + path_to_utf8(outcome.safety_backup.filename()) + "）";
                    if (!unflushed.empty()) {
                        message += "，但回滚后的数据库无法写入磁盘（" + unflushed + "），断电或系统崩溃后可能不是恢复前的数据库";
                        log_error(message);
                    }
                } else {
                    message += "；回滚失败：" + reason + "，请手工用安全备份恢复：" + path_to_utf8(outcome.safety_backup);
                    log_error(message);
                }
            } else {
                // There was no database here: what the restore put there is taken away again.
                remove_files(env, database_files(database), false);
            }
            throw AppError("RESTORE_FAILED", message);
        }
    } catch (const std::exception& e) {
        discard_copy();
        if (!touched && backups_interrupted()) {
            const AppError interrupted("RESTORE_INTERRUPTED", kInterrupted);
            audit.error = interrupted.what();
            audit_restore(env, database, audit);
            throw interrupted;
        }
        audit.error = e.what();
        audit_restore(env, database, audit);
        throw;
    }
    audit.schema_version = outcome.schema_version;
    outcome.audit_error = audit_restore(env, database, audit);
    return outcome;
}

}  // namespace vantri
