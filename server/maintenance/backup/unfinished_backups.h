// What backups that never finished leave in the backup directory, and the header check
// of a backup file. A backup is written under a temporary name (backup_temp_file.h) and
// renamed once whole, so a writer that died (a crash, a power cut, a killed process)
// leaves only files under a temporary name, with SQLite's companions of that name; the
// start removes those whose writer no longer runs. Nothing under a backup's final name
// is ever removed here: whatever lies there (a copy a tool wrote to, a file still being
// copied in by hand, one with a hot journal) is the user's.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vantri {

// Whether the file looks like a whole SQLite file by its size and its 100-byte header:
// the header names the format and a page size, the length is a whole number of pages,
// and the page count the header records (when the header vouches for it) matches that
// length. It reads nothing else, so it may be asked often; it judges, it removes nothing.
bool backup_file_whole(const std::filesystem::path& file);

// Removes the file and what SQLite may have left beside it (-journal, -wal, -shm);
// errors are ignored. True when the file itself was removed.
bool remove_backup_fragment(const std::filesystem::path& file);

// Removes every file of the directory under a temporary backup name (and its companions,
// also those left alone) whose lock it can take, that is whose writer no longer runs,
// logging each file at WARN ("已删除未完成的备份文件：<path>"), and the probe files that
// killed probes stranded (write_probe.h); returns how many files were removed. A
// temporary file whose writer still runs is left alone; safe at any time.
std::size_t remove_unfinished_backups(const std::filesystem::path& backup_dir);

}  // namespace vantri
