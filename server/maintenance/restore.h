// Restoring a backup over the database file, at start-up only (before the database is
// opened for serving): from the command line (--restore) and for a restore the web wizard
// staged. The backup is checked first (integrity, a known schema version not newer than
// the program, not the target file itself, also through another name); the old database
// is checkpointed and copied to "pre-restore-<stamp>.db" in the backups directory (kept
// for good); then the target and its -wal and -shm files are removed and the backup copied
// in and checked. A failure after the old files went puts the safety copy back. Every
// outcome, success or failure, is audited (action "restore") in whatever database is at
// the target afterwards, with the columns that database's audit_log has.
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
// INVALID_INPUT "恢复源与目标数据库相同", the codes of ensure_backup_dir, RESTORE_FAILED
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
