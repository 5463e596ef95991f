// FileLock: an exclusive, non-blocking lock between processes on one file, held from
// try_lock until release or destruction. The lock belongs to the open file, so the
// kernel drops it when the process ends in any way; the file is opened close-on-exec,
// so no child process ever inherits it. Opening never truncates: a process that finds
// the lock busy leaves the file exactly as it was.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantri::platform {

class FileLock {
public:
    enum class Result { acquired, busy, failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (creating it when missing) and tries to lock the file. Releases any lock
    // this object held before. On failed, error() tells why.
    Result try_lock(const std::filesystem::path& file);

    bool held() const { return fd_ >= 0; }
    const std::error_code& error() const { return error_; }

    // Replaces the file's contents with text while the lock is held. The new text is
    // written over the start before the file is cut to its length, so a reader of the
    // first line never sees an empty file. Returns false when nothing could be written.
    bool replace_contents(std::string_view text);

    void release();

private:
    int fd_ = -1;
    std::error_code error_;
};

}  // namespace vantri::platform
