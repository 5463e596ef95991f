// BackupLock: at most one manual or daily backup runs on a backup directory at a time,
// across threads and processes. The lock is the directory ".backup.lock" inside the
// backup directory, made by one atomic create. Its holder writes into it "holder.json":
// its process id, when that process started (platform/process_info.h; the pair names one
// process even after the id is reused) and the backup file it is writing while it writes
// one. A lock whose holder no longer runs is taken over at once, whatever its age: the
// file it was writing is removed and a WARN line says so. A lock that names no holder
// (one made by an older program, or one whose holder has not written it yet) is dated by
// its last write time: more than two hours old (7,200 s; exactly 7,200 s is still held)
// it is taken over. The object releases only a lock it took; it never waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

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

    // Who holds a lock this object did not take, for messages: "进程 <pid>" and, when
    // it names the file, "，正在写入 <file name>"; empty when the lock names no holder.
    std::string holder_text() const;

    // Records in a lock this object took the backup file being written now (an empty path:
    // none), so that whoever takes the lock over after a crash removes it.
    void note_writing(const std::filesystem::path& file);

private:
    void write_holder(const std::filesystem::path& file);

    std::filesystem::path path_;
    bool acquired_ = false;
    std::string holder_;
};

}  // namespace vantri
