// A backup file while it is being written. Every backup (backup_database) and every
// safety copy of the restore is written under a temporary name and gets its final name
// only once it is whole, checked and on the disk, so that a file under a backup's name is
// always a finished one and no reader ever meets a copy in progress.
//
// The temporary name is the final name the writer started from, then ".", the writer's
// process id, "-", a counter of that process and ".partial":
//   "app-20250102-030405-daily.db.4711-3.partial", "pre-restore-20250102-030405.db.4711-4.partial".
// It never ends in ".db": the lists, counts, retention, prechecks and restores of backups
// pass it by. SQLite's companions of such a file (-journal, -wal, -shm) are named after it.
//
// The writer holds an operating-system lock on its temporary file (platform/file_lock.h)
// from its creation until the file has its final name or is gone; the system drops the
// lock when the writer ends in any way. A temporary file whose lock can be taken has no
// writer any more: it is a leftover that anyone may remove (unfinished_backups.h).
#pragma once

#include "platform/file_lock.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vantri {

// Whether the file name is a temporary backup name: "app-" or "pre-restore-", then
// anything, then ".db.", digits, "-", digits and ".partial".
bool is_backup_temp_name(const std::filesystem::path& file);

class BackupTempFile {
public:
    // Creates the temporary file for a backup to be named dir/<base>.db (an empty file,
    // owner-only) and takes its lock. std::system_error when it cannot.
    BackupTempFile(const std::filesystem::path& dir, std::string base);
    // Unless published: removes the temporary file and its companions, then lets the lock go.
    ~BackupTempFile();
    BackupTempFile(const BackupTempFile&) = delete;
    BackupTempFile& operator=(const BackupTempFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Flushes the file (and its companions of the given suffixes, such as "-wal") to the
    // disk, gives it the first of dir/<base>.db, dir/<base>-1.db, … under which nothing
    // exists (companions included), never replacing a file that appeared meanwhile, then
    // flushes the folder. On a file system that cannot rename without replacing, the name
    // is checked free and then renamed to (backup_temp_file.cpp says why no other writer
    // takes it meanwhile). Returns the final path. std::filesystem::filesystem_error when
    // a flush or the rename fails; the file then stays under its temporary name.
    std::filesystem::path publish(std::initializer_list<std::string_view> companions = {});

private:
    std::filesystem::path dir_;
    std::string base_;
    std::filesystem::path path_;
    platform::FileLock lock_;
    bool published_ = false;
};

}  // namespace vantri
