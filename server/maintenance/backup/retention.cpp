/*
 * Decides from file names which daily backups may be deleted and whether today still needs one.
 * Both decisions see only regular files that parse_daily_backup_name accepts, so a backup with any
 * other tag is never pruned here.
 */
#include "maintenance/backup/retention.h"

#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/unfinished_backups.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace vantri {

namespace fs = std::filesystem;

namespace {

struct DailyBackup {
    fs::path path;
    std::string stamp;
    std::string month;
};

std::vector<DailyBackup> daily_backups_in(const fs::path& dir) {
    std::vector<DailyBackup> found;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code entry_error;
        DailyBackup daily{entry.path(), {}, {}};
        // A symbolic link that bears a backup's name is the user's, not a backup.
        if (fs::is_regular_file(entry.symlink_status(entry_error)) &&
            parse_daily_backup_name(daily.path, daily.stamp, daily.month)) {
            found.push_back(std::move(daily));
        }
    }
    return found;
}

}  // namespace

// The two outputs are written only on success. "app-20250102-030405-daily-2.db" has 30 characters:
// the tag starts at 4+15+1 = 20 and is 30-4-15-1-3 = 7 long, "daily-2".
bool parse_daily_backup_name(const fs::path& file, std::string& stamp, std::string& month) {
    const std::optional<std::string> found = backup_name_stamp(file);
    if (!found) return false;
    const std::string name = path_to_utf8(file.filename());
    // What follows "app-<stamp>-", without ".db": "daily", or "daily-" and the counter a
    // taken name gets (1, 2, …). Any other text after "daily" is a name somebody chose.
    const std::string_view tag = std::string_view(name).substr(4 + found->size() + 1, name.size() - 4 - found->size() - 1 - 3);
    if (!tag.starts_with("daily")) return false;
    if (tag.size() > 5) {
        const std::string_view counter = tag.substr(5);
        // Accepts "-1" and "-10"; refuses "-", "-0" and "-01".
        if (counter.size() < 2 || counter[0] != '-' || counter[1] == '0') return false;
        if (!std::all_of(counter.begin() + 1, counter.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    stamp = *found;
    month = stamp.substr(0, 6);
    return true;
}

std::pair<std::uint64_t, std::uint64_t> prune_daily_backups(const fs::path& backup_dir, int keep, const fs::path& made) {
    std::vector<DailyBackup> backups = daily_backups_in(backup_dir);
    // Newest first, which both rules below rely on: the first `keep` entries are the latest, and
    // the first one met of a month is its newest.
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.stamp > b.stamp; });
    const std::string now = backup_stamp();
    // A negative keep would turn into a huge unsigned number and keep everything.
    const std::size_t wanted = static_cast<std::size_t>(std::max(keep, 0));
    std::size_t counted = 0;
    std::set<std::string> months_seen;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    for (const DailyBackup& backup : backups) {
        // A stamp later than the clock, as after the clock was set back, is kept but uses up
        // neither a daily place nor its month.
        const bool future = backup.stamp > now;
        const bool by_count = !future && counted++ < wanted;
        // Evaluated apart from by_count so that a backup kept by count still marks its month. With
        // keep 2 and stamps of March 3, 2, 1 and February 28, 27, March 3 and 2 stay by count and
        // February 28 for its month; March 1 and February 27 go.
        const bool newest_of_month = !future && months_seen.insert(backup.month).second;
        if (future || by_count || newest_of_month || (!made.empty() && backup.path.filename() == made.filename())) {
            ++kept;
            continue;
        }
        std::error_code ec;
        // A file already gone returns false without an error and enters neither total.
        if (fs::remove(backup.path, ec) && !ec) {
            ++removed;
        } else if (ec) {
            log_message(LogLevel::WARN, "清理旧备份失败：" + path_to_utf8(backup.path) + "：" + file_error_reason(ec));
        }
    }
    return {kept, removed};
}

bool daily_backup_due(const fs::path& backup_dir) {
    const std::string today = today_text();
    std::string compact = today;
    // "2025-01-02" becomes "20250102", the form a stamp begins with.
    std::erase(compact, '-');
    const BackupStatus status = read_backup_status(backup_dir);
    // The recorded success may be a manual backup, which then also settles today.
    if (status.last_success_at.size() >= 10 && status.last_success_at.compare(0, 10, today) == 0) return false;
    const auto backups = daily_backups_in(backup_dir);
    // A file that only bears the name, and is no whole SQLite file, is no backup of today.
    return std::none_of(backups.begin(), backups.end(), [&](const DailyBackup& b) {
        // The date is compared first, so only files of today are opened for the check.
        return b.stamp.starts_with(compact) && backup_file_whole(b.path);
    });
}

}  // namespace vantri
