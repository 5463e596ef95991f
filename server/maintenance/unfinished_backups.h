// Backup files that a copy cut short left behind (a crash, a power cut, a killed
// process): a file named as backup_database names its copies ("app-<stamp>-<tag>.db")
// that is not a whole SQLite file, or that still has SQLite's journal beside it (a copy
// that ends removes its journal). backup_file_whole reads only the file's size and its
// 100-byte header, so it may be asked often (the health answer asks whether today's daily
// backup exists); it says nothing of the pages themselves, which the backup's own
// verification read before it counted as made.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vantri {

// Whether the file is a whole SQLite file: its header names the format and a page size,
// its length is a whole number of pages, and the page count the header records (when the
// header vouches for it) matches that length, with no journal beside it.
bool backup_file_whole(const std::filesystem::path& file);

// Removes the file and what SQLite may have left beside it (-journal, -wal, -shm);
// errors are ignored. True when the file itself was removed.
bool remove_backup_fragment(const std::filesystem::path& file);

// Removes every unfinished backup file of the directory (and a journal left alone),
// logging each at WARN ("已删除未完成的备份文件：<path>"); returns how many files were
// removed. Only while no copy into the directory can be under way: the caller holds the
// backup lock, and no backup that runs without it (before a migration, an import or an
// opening) is running.
std::size_t remove_unfinished_backups(const std::filesystem::path& backup_dir);

}  // namespace vantri
