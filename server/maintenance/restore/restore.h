// Restoring a backup over the database file, at start-up only (before the database is
// opened for serving): from the command line (--restore) and for a restore the web wizard
// staged. The backup must be a file (or a link to one): a folder, pipe or device is refused
// before it is opened, and one swapped for such a thing after that check fails to open (no
// open waits on it, core/db/connection.h). It is read once, first, into
// "<target>.restore-tmp" beside the target, and every check reads that copy, which is what
// replaces the target (integrity, a known schema version not newer than the program, the
// content the caller showed the user of it, compared by its digest, not the target file
// itself, also through another name): a backup changed after that changes nothing of what
// is put in place. The copy is held open from before its checks until it is renamed, and
// checked again (integrity and digest) once the safety copy is made; a copy that is then
// not the same file, or not unchanged, or not the same content is not renamed
// (RESTORE_FAILED "恢复失败：恢复副本在检查后被改动或替换：<path>…", the target untouched).
// The restore then
// takes the backup lock of the backups directory and holds it to the end: a backup that
// another process is making of the old database is waited for (up to 300 s; then
// BACKUP_BUSY and nothing changed). It then takes the database for itself: SQLite's
// exclusive lock on the file, held from before the safety copy until the file has been
// replaced, with the log checkpointed into the file and emptied first. Another program
// that has the database open (a reader on an old snapshot, a writer, a server) refuses the
// restore with nothing changed (DATABASE_IN_USE); on Windows, where no file that is open
// can be removed or replaced, the lock is let go just before the old log goes and the copy
// is renamed, and a program that opened the database by then makes those steps refuse,
// naming the file. A file SQLite cannot read as a database is restored over without that
// lock.
//
// The old database is copied to "pre-restore-<stamp>.db" in the backups directory (kept
// for good) with every commit it holds, through SQLite; a database SQLite cannot read is
// copied as it is, with its log. The backup is copied in through SQLite as well, so that
// the copy holds every commit of a log beside the backup (a copy of a live data folder).
// Every copy the restore makes is checked before it is used: a byte copy must be as long
// as its source, a safety copy must pass the integrity check whenever its source does (a
// damaged database is kept as it is), and the copy of the backup must pass it. The safety
// copy and its folder are flushed to the disk before anything at the target changes.
//
// The target is replaced as a whole, so that a kill at any moment leaves a whole database
// there, the old one or the restored one: the backup is copied to "<target>.restore-tmp"
// beside it, checked and flushed; the old database's -wal (emptied) and -shm files are
// removed (its log must never be applied to another file), and the copy renamed over the
// target. Between the removal of the log and the rename the target is the old database
// file alone, whole and up to date. Only a database SQLite could not read may have had
// commits in its log that the removal drops (they are in the safety copy, beside it). A
// failure while the target is as it was (before the rename, and before a log that held
// commits was removed) says so and names the safety copy; one after puts the safety copy
// back, by the same copy-and-rename. Once the rename is done the restore has taken place:
// a flush of the folder that fails after it is reported in the outcome (`flush_error`),
// nothing is rolled back. Every outcome, success or failure, is audited (action
// "restore") in whatever database is at the target afterwards, with the columns that
// database's audit_log has; a success whose row cannot be written says so (`audit_error`).
//
// A stop of the process (backups_interrupted(), set by the stop signal) ends every wait of
// the restore, and the copy of the backup or the safety copy between two of its steps, and
// cancels it until the moment the old log is removed (RESTORE_INTERRUPTED, target untouched);
// from then on the restore finishes. Restored files and safety copies are owner-only,
// like the database. A copy that breaks off leaves nothing behind that passes for a
// database: no partial safety copy, no partial target. The caller holds the data
// directory's instance lock, so no other restore runs beside it. The files and the clock
// are read through `env`.
#pragma once

#include "core/startup_step.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantri {

class Env;

struct RestoreOutcome {
    std::filesystem::path database;
    std::int64_t bytes = 0;  // of the target after the restore
    int schema_version = 0;  // of the backup
    std::filesystem::path safety_backup;  // empty when the target did not exist
    // Set when the database was replaced but its new name could not be flushed to the disk
    // (a power cut may bring the old database back): the reason.
    std::string flush_error;
    // Set when the restore's audit row could not be written: the reason.
    std::string audit_error;
};

// What a caller showed the user of the backup before the user chose it (the web wizard's
// check): a backup whose content differs from it now is refused (BACKUP_CHANGED), nothing
// changed. `digest` is the content_digest (backup_content.h) of what the check read; a
// request staged by an older version has none and carries the size and time it showed.
struct ShownBackup {
    int schema_version = 0;
    std::string digest;
    std::int64_t bytes = 0;   // without a digest only
    std::string modified_at;  // without a digest only: file_modified_text
};

// Told, on the restoring thread, how far the copy of the backup into place has gone: the
// pages copied and the pages in all, rising to all; the copy is the longest step of a
// restore of a large backup.
using RestoreProgress = std::function<void(std::int64_t copied, std::int64_t total)>;

// What a restore carried out again after it was cut short (by a kill) knows of the
// earlier attempt, and how an attempt records its safety copy for such a rerun.
struct RestoreResume {
    // The safety copy an earlier attempt made, as a file name in the backups directory;
    // an empty name when that attempt found no database at the target; nothing when no
    // attempt got that far. A named copy that still exists is used again (the target may
    // by now hold the restored backup); one that is gone is made anew.
    std::optional<std::string> earlier_safety_copy;
    // Called once the safety copy is on the disk (its path; empty when there was no
    // database), before anything at the target changes. A throw ends the restore with
    // the target untouched.
    std::function<void(const std::filesystem::path& safety_copy)> before_target_changes;
    // What the user was shown of the backup, when the restore was chosen on what was shown.
    std::optional<ShownBackup> shown{};
    // The page's id of the wizard's confirmation carried out; empty for none. Kept as the
    // request id of the restore's audit row, in the restored database, where no damage of
    // the database replaced decides it and the restore ledger is made again from.
    std::string confirmation_id{};
    // Told how far the copy of the backup has gone; none: not told.
    RestoreProgress copy_progress{};
    // Told how far the safety copy of the database it replaces has gone, 0..50 over its copy
    // (its check, which reads as much, is the other half), where it is made through
    // SQLite's backup interface; none: not told.
    PercentProgress safety_copy_progress{};
};

// Steps of a restore at which a test may act (set_restore_step_hook): the backup's type was
// checked, before it is opened; the copy of it was checked, before the wait for the backup
// lock.
enum class RestoreStep { source_checked, copy_checked };

// For tests that act while a restore runs: `hook` runs on the restoring thread at each
// step; an empty one removes it.
void set_restore_step_hook(std::function<void(RestoreStep)> hook);

// The file the restore copies the backup into before renaming it over `database`.
std::filesystem::path restore_copy_path(const std::filesystem::path& database);

// Removes what a killed restore left beside `database` (the copy it was making, with the
// -wal and -shm a check of it may have left), logging at WARN when there was one. Only
// for the holder of the data directory's instance lock.
void remove_restore_leftovers(const std::filesystem::path& database, Env& env);

// AppError: BACKUP_NOT_FOUND, BACKUP_INVALID (also "备份不是普通文件（…）：<path>"),
// BACKUP_CHANGED "备份在检查后被改动（…）：<file>；…", SCHEMA_UNKNOWN, SCHEMA_TOO_NEW,
// INVALID_INPUT "恢复源与目标数据库相同", the codes of ensure_backup_dir, BACKUP_BUSY
// "另一个备份任务正在进行（<holder_text>），已等待 300 秒仍未结束；…", DATABASE_IN_USE
// "恢复未执行，数据库未改动：数据库正被另一个程序打开：<path>。…" (on Windows also
// "…：文件被另一个程序占用：<path>。…"), RESTORE_INTERRUPTED
// "恢复已中断：程序正在停止，数据库未改动", RESTORE_FAILED ("无法读取数据库文件状态：…",
// "无法创建恢复前备份：…", or "恢复失败：…" followed by "；恢复未执行，数据库未改动（恢复前安全备份
// <name> 已保留）" or by what the rollback did; a file another program holds is named:
// "文件被另一个程序占用：<path>"), or what `before_target_changes` raised. An empty backups_dir means the
// target's directory/"backups". Prints nothing; logs the safety copy's path before the
// target changes.
RestoreOutcome restore_database(const std::filesystem::path& backup, const std::filesystem::path& database,
                                const std::string& actor, const std::string& source,
                                const std::filesystem::path& backups_dir, Env& env,
                                const RestoreResume& resume = {});

// What a restore's outcome adds when part of it is missing, one sentence each:
// "恢复已完成，但恢复后的数据库未能写入磁盘：<why>；…" and "恢复已完成，但审计记录未能写入：<why>".
std::vector<std::string> restore_warnings(const std::string& flush_error, const std::string& audit_error);

// Refuses a backup whose schema version is unknown (SCHEMA_UNKNOWN) or newer than the
// program (SCHEMA_TOO_NEW); an older one is logged at WARN (the next start migrates it).
void check_restore_schema(const std::filesystem::path& backup);

// Puts the safety copy back in place of the target's files, by a copy beside the target
// renamed over it; empty on success, else the reason. A copy put back whose new name could
// not be flushed to the disk is a success, with the reason in `unflushed` when given.
// Never raises for file errors; the safety copy stays.
std::string restore_rollback(const std::filesystem::path& database, const std::filesystem::path& safety_copy, Env& env,
                             std::string* unflushed = nullptr);

}  // namespace vantri
