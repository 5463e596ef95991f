// BackupLock: at most one manual or daily backup (or restore) works on a backup directory
// at a time, across threads and processes.
//
// Who holds it: whoever holds the operating system's lock (platform/file_lock.h) on the
// file ".backup.lock.owner" in the backup directory. The system lets go of that lock when
// the holder's process ends in any way, so the lock never outlives its holder and no
// process id is ever compared (another PID namespace may share the folder). The holder
// deletes the file while it still holds it, then lets go; a process that locked the file
// just as it was deleted finds that the name no longer means its file and tries afresh.
//
// What others see: the directory ".backup.lock" with "holder.json" (the holder's process
// id, when that process started and, while it writes one, the backup file it is writing;
// for messages) and the empty file "owner", which marks a directory made by a holder of
// the owner file. The holder makes it once it holds the owner file and removes it, the
// mark last, before it lets go; a marked directory that stays (its holder was killed, or
// a reader on Windows kept a removal pending) is taken over by the next holder: a WARN
// line "接管备份锁：…" says so when it named another process, and the file that process was
// writing goes when it was a temporary one (never a file under a backup's final name).
//
// A ".backup.lock" without the mark was made by an older program, which
// knows nothing of the owner file: it is dated by its last write time and taken over
// when more than two hours old (7,200 s; exactly 7,200 s is still held).
// The object releases only a lock it took; it never waits.
#pragma once

#include "platform/file_lock.h"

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
    // none), so that whoever takes the lock over after a crash knows it.
    void note_writing(const std::filesystem::path& file);

private:
    bool take_owner_file();
    bool take_directory();
    bool mark_and_name_holder();
    void write_holder(const std::filesystem::path& file);
    void release();

    std::filesystem::path backup_dir_;
    std::filesystem::path path_;
    std::filesystem::path owner_path_;
    platform::FileLock owner_;
    bool acquired_ = false;
    std::string holder_;
};

}  // namespace vantri
