// Env: the clocks and the file operations of the maintenance code (the updater, the daily
// backup scheduler, the restore), handed to each by its owner, so that a test can set the
// time and make a chosen file operation fail. system_env() is the real one, over the
// system's clocks, std::filesystem and server/platform/; production code uses only it.
//
// Clocks: now() is the wall clock (local-time texts and stamps are made from it);
// steady_now() is the monotonic clock that timed waits are measured on. wait_until is the
// one way maintenance code sleeps: it waits on the caller's condition variable, whose
// mutex `lock` holds on entry and on return, until `stopped()` holds or steady_now()
// reaches `deadline`. `stopped` is read with the mutex held; whoever changes what it reads
// does so under that mutex and then notifies `cv`, which ends the wait at once. Spurious
// wake-ups wait on. Returns true when stopped, false when the deadline passed.
//
// Files: each operation reports its failure in `ec` (cleared on success) and never
// raises. status follows symbolic links, symlink_status does not; both report a missing
// file as file_type::not_found with `ec` set, as std::filesystem does. copy_file copies
// the whole file over `to` (replacing it), every write checked (platform/file_copy.h), and
// leaves `to` readable by its owner only, as every copy of a database must be; its result
// names the file a failure concerns. remove removes one file or empty directory; a missing
// one is no error.
//
// Thread-safe: any thread may call any member at any time.
#pragma once

#include "platform/file_copy.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

namespace vantri {

class Env {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Env() = default;

    virtual WallTime now() = 0;
    virtual SteadyTime steady_now() = 0;
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                            const std::function<bool()>& stopped) = 0;

    virtual std::filesystem::file_status status(const std::filesystem::path& file, std::error_code& ec) = 0;
    virtual std::filesystem::file_status symlink_status(const std::filesystem::path& file, std::error_code& ec) = 0;
    virtual std::uintmax_t file_size(const std::filesystem::path& file, std::error_code& ec) = 0;
    virtual platform::FileCopy copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void remove(const std::filesystem::path& file, std::error_code& ec) = 0;
};

// The real clocks and file system; lives as long as the process.
Env& system_env();

}  // namespace vantri
