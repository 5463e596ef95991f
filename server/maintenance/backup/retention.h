// Daily backups: which files are daily backups, whether today's is still due, and the
// retention that prunes the old ones. A daily backup is named exactly as the daily run
// names it: "app-<8 digits>-<6 digits>-daily.db", or with "-<n>" before ".db" (n = 1, 2, …,
// without leading zeros) when that name was taken. Every other file is never pruned nor
// counted: the other backups (manual, pre-migration, pre-import, the restore's safety
// copies) and any name a user gave a copy ("…-daily-keep-forever.db"). Pruning keeps the newest `keep` daily backups plus the newest of every month.
// A daily backup stamped later than now (made while the clock ran ahead) says nothing
// true about its age: it is kept and takes none of those places, so the backups made
// since the clock was put right are not pruned to make room for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace vantri {

inline constexpr int kDailyBackupsKept = 30;
inline constexpr int kMonthlyBackupsKept = 1;

// True for a daily backup's file name, with its stamp ("%Y%m%d-%H%M%S") and month ("%Y%m").
bool parse_daily_backup_name(const std::filesystem::path& file, std::string& stamp, std::string& month);

// Deletes the daily backups that the retention does not keep; returns (kept, removed).
// `made`, the backup the caller has just made, is kept whatever its stamp. A file that
// cannot be deleted is logged at WARN and counted as neither. A directory that is
// missing gives (0, 0); errors while walking it raise std::filesystem errors.
std::pair<std::uint64_t, std::uint64_t> prune_daily_backups(const std::filesystem::path& backup_dir, int keep,
                                                            const std::filesystem::path& made = {});

// False once a backup of any kind succeeded today (per the status file) or a file under
// today's daily backup name exists that looks whole (backup_file_whole, unfinished_backups.h:
// a file that is no SQLite file does not count); true otherwise, also for a missing directory.
bool daily_backup_due(const std::filesystem::path& backup_dir);

}  // namespace vantri
