/*
 * Implements Env with the real clocks and file system, mostly by passing calls straight to the
 * standard library. The object has no fields, so callers share no state through it.
 */
#include "maintenance/env.h"

#include "platform/owner_only_file.h"

namespace vantri {

namespace fs = std::filesystem;

namespace {

class SystemEnv final : public Env {
public:
    WallTime now() override { return std::chrono::system_clock::now(); }
    SteadyTime steady_now() override { return std::chrono::steady_clock::now(); }

    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                    const std::function<bool()>& stopped) override {
        // The predicate is checked with `lock` held and again after each wake-up, so spurious ones
        // do not end the wait; at the deadline the result is whatever `stopped` returns then.
        return cv.wait_until(lock, deadline, stopped);
    }

    fs::file_status status(const fs::path& file, std::error_code& ec) override { return fs::status(file, ec); }
    fs::file_status symlink_status(const fs::path& file, std::error_code& ec) override {
        return fs::symlink_status(file, ec);
    }
    std::uintmax_t file_size(const fs::path& file, std::error_code& ec) override { return fs::file_size(file, ec); }

    platform::FileCopy copy_file(const fs::path& from, const fs::path& to) override {
        platform::FileCopy copy = platform::copy_file_over(from, to);
        if (copy.error) return copy;
        try {
            platform::restrict_to_owner(to);
        } catch (const std::system_error& e) {
            // A copy whose access could not be restricted is reported as a failed copy, with `to`
            // as the file at fault.
            return {e.code(), to};
        }
        return copy;
    }

    void remove(const fs::path& file, std::error_code& ec) override { fs::remove(file, ec); }
};

}  // namespace

Env& system_env() {
    // Built on the first call, which the language makes safe across threads.
    static SystemEnv env;
    return env;
}

}  // namespace vantri
