// InstanceLock: at most one server process works on a data directory at a time.
// The lock is an exclusive lock on "app.lock" in the data directory itself, so every
// spelling of one directory (relative, absolute, through a link) meets the same lock,
// and the kernel drops it when the holder ends in any way. The file holds the holder's
// process id and a line end for the message a second instance prints; only the holder
// writes it. The file is locked and read as itself: something in its place that is not a
// regular file of its own (a folder, a fifo, a device, a symbolic link, dangling or not,
// which is never followed, a file with another name as well, which is never written) is
// set aside as a damaged state file (core/state_file.h) and the lock made anew; what cannot be set aside is refused in words (LOCK_FAILED), so no start
// writes through a link nor waits on a fifo.
// Owned by the start-up code and held until the process ends.
#pragma once

#include "platform/file_lock.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace vantri {

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the data directory; false when another process
    // does (holder_pid and lock_path then describe it). Throws AppError "LOCK_FAILED"
    // when the lock file cannot be opened at all, saying why when what stands in its place
    // could not be set aside.
    bool acquire(const std::filesystem::path& data_dir);

    // The same, trying again while another process holds it, for at most `bound`;
    // `waiting` is called once, when the first try finds it held.
    bool acquire_within(const std::filesystem::path& data_dir, std::chrono::milliseconds bound,
                        const std::function<void()>& waiting);

    // Lets the data directory go before the process ends.
    void release() { lock_.release(); }

    std::filesystem::path lock_path;
    std::string holder_pid;  // read from the lock file when another process holds it

private:
    platform::FileLock lock_;
};

// The first line of a lock file without trailing CR and blanks; empty when the file is
// missing or unreadable.
std::string read_lock_holder(const std::filesystem::path& lock_file);

}  // namespace vantri
