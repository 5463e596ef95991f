#include "maintenance/backup/backup_temp_file.h"

#include "core/text/path_text.h"
#include "maintenance/backup/unfinished_backups.h"
#include "maintenance/writer_tag.h"
#include "platform/file_rename.h"
#include "platform/file_sync.h"
#include "platform/owner_only_file.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempEnd = ".partial";
// A name of an earlier process with the same id, or a lock busy for a moment, is passed
// by; this many in a row means something else is wrong.
constexpr int kNameAttempts = 1000;

fs::path companion_path(fs::path file, std::string_view suffix) {
    file += std::string(suffix);
    return file;
}

bool exists_or_raise(const fs::path& file) {
    std::error_code ec;
    const bool found = fs::exists(file, ec);
    if (ec) throw fs::filesystem_error("exists", file, ec);
    return found;
}

// dir/<base>.db for n = 0, else dir/<base>-<n>.db.
fs::path numbered_backup_path(const fs::path& dir, const std::string& base, int n) {
    return dir / path_from_utf8(n == 0 ? base + ".db" : base + "-" + std::to_string(n) + ".db");
}

// Serialises the renames of this process that check the name first (below).
std::mutex checked_rename_mutex;

// rename_no_replace, and on a file system that has no such rename (FAT or exFAT through
// FUSE, some SMB shares) a plain rename once the name is found free. No other writer can
// take the name in between: this process's writers are kept apart by the mutex, and
// every final name holds its writer's tag, whose backups another process makes only
// under the backup lock (manual, daily, the restore's safety copies) or never (the
// pre-migration and import backups of the one server of the data directory).
std::error_code give_name(const fs::path& from, const fs::path& to) {
    const std::error_code ec = platform::rename_no_replace(from, to);
    if (ec != std::errc::operation_not_supported) return ec;
    std::lock_guard lock(checked_rename_mutex);
    std::error_code checked;
    if (fs::symlink_status(to, checked).type() != fs::file_type::not_found) {
        return checked ? checked : std::make_error_code(std::errc::file_exists);
    }
    fs::rename(from, to, checked);
    return checked;
}

}  // namespace

bool is_backup_temp_name(const fs::path& file) {
    const std::string name = path_to_utf8(file.filename());
    if (!name.starts_with("app-") && !name.starts_with("pre-restore-")) return false;
    if (!name.ends_with(kTempEnd)) return false;
    const std::string_view rest = std::string_view(name).substr(0, name.size() - kTempEnd.size());
    const std::size_t db = rest.rfind(".db.");
    if (db == std::string_view::npos) return false;
    return is_writer_tag(rest.substr(db + 4));
}

BackupTempFile::BackupTempFile(const fs::path& dir, std::string base) : dir_(dir), base_(std::move(base)) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path_ = dir_ / path_from_utf8(base_ + ".db." + next_writer_tag() + std::string(kTempEnd));
        if (exists_or_raise(path_)) continue;
        const platform::FileLock::Result locked = lock_.try_lock(path_);
        if (locked == platform::FileLock::Result::failed) {
            throw std::system_error(lock_.error(), "open: " + path_to_utf8(path_));
        }
        if (locked == platform::FileLock::Result::busy) continue;
        // Between its creation and the lock, a sweep may have found the empty file
        // unlocked and removed it; then the lock holds a file of no name.
        if (!lock_.still_named(path_)) {
            lock_.release();
            continue;
        }
        try {
            platform::restrict_to_owner(path_);
        } catch (...) {
            remove_backup_fragment(path_);
            lock_.release();
            throw;
        }
        return;
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "open: " + path_to_utf8(path_));
}

BackupTempFile::~BackupTempFile() {
    if (!published_ && lock_.held()) remove_backup_fragment(path_);
    lock_.release();
}

fs::path BackupTempFile::publish(std::initializer_list<std::string_view> companions) {
    platform::FileSync& sync = platform::file_sync();
    std::vector<std::string_view> present;
    std::vector<fs::path> files{path_};
    for (const std::string_view suffix : companions) {
        if (!exists_or_raise(companion_path(path_, suffix))) continue;
        present.push_back(suffix);
        files.push_back(companion_path(path_, suffix));
    }
    for (const fs::path& file : files) {
        if (const std::error_code ec = sync.flush_file(file)) throw fs::filesystem_error("flush_file", file, ec);
    }
    for (int n = 0;; ++n) {
        const fs::path target = numbered_backup_path(dir_, base_, n);
        if (exists_or_raise(target) || std::any_of(present.begin(), present.end(), [&](std::string_view suffix) {
                return exists_or_raise(companion_path(target, suffix));
            })) {
            continue;
        }
        // Companions first: a file under its final name never lacks the log it needs.
        std::vector<std::string_view> moved;
        const auto move_back = [&] {
            for (const std::string_view suffix : moved) {
                give_name(companion_path(target, suffix), companion_path(path_, suffix));
            }
        };
        std::error_code ec;
        for (const std::string_view suffix : present) {
            ec = give_name(companion_path(path_, suffix), companion_path(target, suffix));
            if (ec) break;
            moved.push_back(suffix);
        }
        if (!ec) ec = give_name(path_, target);
        if (ec) {
            move_back();
            if (ec == std::errc::file_exists) continue;  // taken meanwhile: the next name
            throw fs::filesystem_error("rename", path_, target, ec);
        }
        if (const std::error_code flushed = sync.flush_directory(dir_)) {
            // Not known to be on the disk: no backup. Back under the temporary name, it goes.
            if (give_name(target, path_)) {
                published_ = true;  // it cannot go back: a whole file stays where it is
            } else {
                move_back();
            }
            throw fs::filesystem_error("flush_directory", dir_, flushed);
        }
        published_ = true;
        return target;
    }
}

}  // namespace vantri
