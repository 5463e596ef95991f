// Backup files: the backup directory, the names of backup files and the writing of one
// verified backup. A backup is a plain SQLite file that VACUUM INTO writes through a
// read-only connection of its own (a snapshot of the last committed state: writes and
// reads go on while it copies), written under a temporary name (backup_temp_file.h),
// checked (integrity and schema version), flushed and only then renamed to
// "app-<%Y%m%d-%H%M%S>-<tag>.db", with "-1", "-2", … before ".db" when the name is taken:
// a file under that name is always a finished backup, and none is ever replaced.
// A backup directory made here is private to the owner (0700); backup files are 0600,
// like the database itself.
#pragma once

#include "core/startup_step.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

class BackupLock;
class Db;

struct BackupResult {
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // size of the verified file
};

// Creates the directory (and its parents) when missing and proves that a file can be
// written in it. AppError "BACKUP_DIR_UNWRITABLE" "备份目录不可写：<dir>" followed by
// "：<reason>" or "：路径不是目录" when the directory cannot be read or is no directory;
// a directory whose disk is full is "DISK_FULL" "备份失败：磁盘空间不足（备份目录 <dir>）"
// (logged as core/disk_full.h says).
void ensure_backup_dir(const std::filesystem::path& dir);

// The local time `at` (by default now) as "%Y%m%d-%H%M%S".
std::string backup_stamp(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// The stamp of a file named as backups are named, "app-<8 digits>-<6 digits>-<tag>.db"
// (the tag not empty); nothing for any other name.
std::optional<std::string> backup_name_stamp(const std::filesystem::path& file);

// Writes and verifies one backup tagged `tag` in dir; raises on any failure (the AppError
// of the check that failed, DB_* from the copy, std::filesystem errors; a full disk
// anywhere on the way is ensure_backup_dir's DISK_FULL). A backup that fails removes its
// temporary file and nothing else. Records nothing.
// While the structure check behind the server has not given its verdict, the backup waits
// for it once its copy is checked. A database found damaged (before, during or after the
// copy, until the verdict) is refused with AppError "DB_CORRUPT" "数据库文件已损坏，不能备份",
// leaving no file. A backup interrupted by the stop of the process (backup_interrupt.h)
// raises "BACKUP_INTERRUPTED", leaving no file, and logs at WARN
// "备份已中断（<tag>）：程序正在停止", whoever asked for it. With `lock` (the backup lock its caller
// holds) the lock names the temporary file while it is being written. `progress`, when given,
// hears how far the copy has gone, rising from 0 to 50 (its check, which reads as much, is
// the other half); the backup is whole only once backup_database returns.
BackupResult backup_database(Db& db, const std::filesystem::path& dir, std::string_view tag,
                             BackupLock* lock = nullptr, const PercentProgress& progress = {});

// For tests that hold a backup in the middle of its copy: `hook` runs once per backup, on
// its thread, while the copy's read transaction is open. An empty function removes it.
void set_backup_copy_hook(std::function<void()> hook);

// The file's last write time as local "%Y-%m-%d %H:%M:%S"; empty when unreadable.
std::string file_modified_text(const std::filesystem::path& file);

// The file's size; std::filesystem::filesystem_error ("file_size") when unreadable.
std::uint64_t file_size_of(const std::filesystem::path& file);

}  // namespace vantri
