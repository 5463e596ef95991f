// Restoring a backup over the database file, at start-up only (before the database is
// opened for serving): from the command line (--restore) and for a restore the web wizard
// staged. The backup is checked first (integrity, a known schema version not newer than
// the program, not the target file itself, also through another name). The restore then
// takes the backup lock of the backups directory and holds it to the end: a backup that
// another process is making of the old database is waited for (up to 300 s; then
// BACKUP_BUSY and nothing changed). The old database is copied to
// "pre-restore-<stamp>.db" in the backups directory (kept for good) with every commit it
// holds: plainly once a full checkpoint emptied its log, else through SQLite, which reads
// the log (a reader of another process on an older snapshot keeps a checkpoint from
// ending). The copy and its folder are flushed to the disk before anything is removed;
// then the target and its -wal and -shm files are removed, the backup copied in, checked
// and flushed with its folder. A failure after the old files went puts the safety copy
// back. Every outcome, success or failure, is audited (action "restore") in whatever
// database is at the target afterwards, with the columns that database's audit_log has.
// Restored files and safety copies are owner-only, like the database. A copy that breaks
// off leaves nothing behind: no partial safety copy, and no partial target where there
// was no database before. The files and the clock are read through `env`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

class Env;

struct RestoreOutcome {
    std::filesystem::path database;
    std::int64_t bytes = 0;  // of the target after the restore
    int schema_version = 0;  // of the backup
    std::filesystem::path safety_backup;  // empty when the target did not exist
};

// AppError: BACKUP_NOT_FOUND, BACKUP_INVALID, SCHEMA_UNKNOWN, SCHEMA_TOO_NEW,
// INVALID_INPUT "恢复源与目标数据库相同", the codes of ensure_backup_dir, BACKUP_BUSY
// "另一个备份任务正在进行，已等待 300 秒仍未结束；…", RESTORE_FAILED
// ("无法读取数据库文件状态：…", "无法创建恢复前备份：…", or "恢复失败：…" with what the
// rollback did). An empty backups_dir means the target's directory/"backups". Prints
// nothing.
RestoreOutcome restore_database(const std::filesystem::path& backup, const std::filesystem::path& database,
                                const std::string& actor, const std::string& source,
                                const std::filesystem::path& backups_dir, Env& env);

// Refuses a backup whose schema version is unknown (SCHEMA_UNKNOWN) or newer than the
// program (SCHEMA_TOO_NEW); an older one is logged at WARN (the next start migrates it).
void check_restore_schema(const std::filesystem::path& backup);

// Puts the safety copy back in place of the target's files; empty on success, else the
// reason. Never raises for file errors; the safety copy stays.
std::string restore_rollback(const std::filesystem::path& database, const std::filesystem::path& safety_copy, Env& env);

}  // namespace vantri
