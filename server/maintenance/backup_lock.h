// BackupLock: at most one manual or daily backup runs on a backup directory at a time,
// across threads and processes. The lock is the directory ".backup.lock" inside the
// backup directory, made by one atomic create; its last write time dates it. A lock more
// than two hours old (7,200 s; exactly 7,200 s is still held) was left by a crashed run
// and is taken over. The object releases only a lock it took; it never waits.
#pragma once

#include <chrono>
#include <filesystem>

namespace vantri {

class BackupLock {
public:
    static constexpr std::chrono::seconds kStaleAfter{7200};

    // Takes the lock once; `acquired` tells whether it did.
    explicit BackupLock(const std::filesystem::path& backup_dir);
    ~BackupLock();
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool acquired() const { return acquired_; }

private:
    std::filesystem::path path_;
    bool acquired_ = false;
};

}  // namespace vantri
