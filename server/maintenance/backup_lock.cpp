#include "maintenance/backup_lock.h"

#include <system_error>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// A file a concurrent writer is closing can keep the directory from going at once.
void remove_lock_dir(const fs::path& dir) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec || (ec != std::errc::directory_not_empty && ec != std::errc::permission_denied)) return;
    }
}

bool create_lock_dir(const fs::path& dir) {
    std::error_code ec;
    return fs::create_directory(dir, ec) && !ec;
}

}  // namespace

BackupLock::BackupLock(const fs::path& backup_dir) : path_(backup_dir / ".backup.lock") {
    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (create_lock_dir(path_)) {
        acquired_ = true;
        return;
    }
    // Only an existing directory is a lock; a file in its place blocks every attempt.
    if (!fs::is_directory(fs::symlink_status(path_, ec))) return;
    const fs::file_time_type made = fs::last_write_time(path_, ec);
    if (ec || fs::file_time_type::clock::now() - made <= kStaleAfter) return;
    remove_lock_dir(path_);
    acquired_ = create_lock_dir(path_);
}

BackupLock::~BackupLock() {
    if (acquired_) remove_lock_dir(path_);
}

}  // namespace vantri
