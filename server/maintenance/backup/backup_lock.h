// BackupLock: at most one manual or daily backup (or restore) works on a backup directory
// at a time, across threads and processes.
//
// Who holds it: whoever holds the operating system's lock (platform/file_lock.h) on the
// file ".backup.lock.owner" in the backup directory; nothing else decides it. The system
// lets go of that lock when the holder's process ends in any way, so the lock never
// outlives its holder and no process id of this program's holders is ever compared
// (another PID namespace may share the folder). The owner file is never followed through
// a symbolic link. The holder deletes the file while it still holds it, then lets go; a
// process that locked the file just as it was deleted finds that the name no longer
// means its file and tries afresh.
//
// The directory ".backup.lock" is a message, for people and for older versions of this
// program, which took the directory itself as the lock: the holder keeps it with
// "holder.json" (its process id, when that process started and, while it writes one, the
// backup file it is writing) and the empty file "owner", the mark of a holder of the owner
// file. The holder makes it once it holds the owner file and removes it, the mark last,
// before it lets go. Whatever the next holder finds there (a kill at any instant, a
// reader that kept a file from going) is taken over at once: a WARN line "接管备份锁：…"
// says so unless this process left it, and the temporary file the ended holder was writing
// goes. One exception: an unmarked directory whose holder.json names a live process (by
// its id and start time) belongs to an older version still at work, and is respected;
// once that process has ended its lock is taken over and the file it was writing under a
// backup's final name goes, as the older version did.
//
// A lock directory or owner file of a shape nobody makes (the owner file a directory, a
// symbolic link or not writable; ".backup.lock" a file; a lock that cannot be emptied)
// raises AppError "BACKUP_LOCK_INVALID" naming the path and the cause, never "busy".
// The object releases only a lock it took; it never waits but for a reader's moment.
#pragma once

#include "platform/file_lock.h"

#include <filesystem>
#include <string>

namespace vantri {

class BackupLock {
public:
    // Takes the lock once; `acquired` tells whether it did.
    explicit BackupLock(const std::filesystem::path& backup_dir);
    ~BackupLock();
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool acquired() const { return acquired_; }

    // Who holds a lock this object did not take, and where, for every busy answer:
    // "进程 <pid>", "，正在写入 <file name>" when the holder names the file it writes, then
    // "；备份锁 <path of .backup.lock>"; only "备份锁 <path>" when the lock names no holder.
    std::string holder_text() const;

    // Records in a lock this object took the backup file being written now (an empty path:
    // none), so that whoever takes the lock over after a crash knows it.
    void note_writing(const std::filesystem::path& file);

private:
    bool take_owner_file();
    bool take_directory();
    void mark();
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
