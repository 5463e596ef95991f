// What the restore wizard shows before a restore: every ".db" file of the backups
// directory with its size, time and schema version (newest first), and the precheck of
// one file, which reports each finding in its result instead of raising.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantri {

struct RestoreCandidate {
    std::string file;
    std::filesystem::path path;
    std::int64_t bytes = 0;   // 0 when unreadable
    std::string modified_at;  // local "%Y-%m-%d %H:%M:%S"; empty when unreadable
    int schema_version = 0;
    bool readable = false;    // schema version above 0
    std::string error;        // empty when readable
};

// Regular files with the extension ".db" (any kind of backup, the safety copies too),
// sorted by time descending (files without a time last), equal times by name
// descending. A missing directory gives none; errors while walking it raise.
std::vector<RestoreCandidate> list_restore_candidates(const std::filesystem::path& dir);

struct RestorePrecheck {
    bool ok = false;
    bool is_app_database = false;
    bool integrity_ok = false;
    int schema_version = 0;
    int current_schema_version = 0;
    bool compatible = false;
    bool will_migrate = false;
    std::int64_t bytes = 0;
    std::string modified_at;
    // content_digest (backup_content.h) of what the checks read, in the same read; set when ok.
    std::string digest;
    std::string error_code;  // BACKUP_NOT_FOUND, BACKUP_INVALID, NOT_APP_DATABASE, SCHEMA_UNKNOWN, SCHEMA_TOO_NEW
    std::string error_message;
};

// Every finding, the digest included, comes from one read of one connection: one state of
// the file, whatever another program does to it meanwhile. A file under a temporary backup
// name (maintenance/backup/backup_temp_file.h) is BACKUP_NOT_FOUND.
RestorePrecheck precheck_backup(const std::filesystem::path& file);

}  // namespace vantri
