#include "maintenance/env.h"

#include "platform/owner_only_file.h"

#include <fstream>

namespace vantri {

namespace fs = std::filesystem;

namespace {

void copy_over(const fs::path& from, const fs::path& to, std::error_code& ec) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (in && out) out << in.rdbuf();
    out.close();
    ec = in && out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

class SystemEnv final : public Env {
public:
    WallTime now() override { return std::chrono::system_clock::now(); }
    SteadyTime steady_now() override { return std::chrono::steady_clock::now(); }

    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                    const std::function<bool()>& stopped) override {
        return cv.wait_until(lock, deadline, stopped);
    }

    fs::file_status status(const fs::path& file, std::error_code& ec) override { return fs::status(file, ec); }
    fs::file_status symlink_status(const fs::path& file, std::error_code& ec) override {
        return fs::symlink_status(file, ec);
    }
    std::uintmax_t file_size(const fs::path& file, std::error_code& ec) override { return fs::file_size(file, ec); }

    void copy_file(const fs::path& from, const fs::path& to, std::error_code& ec) override {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        // Where the library cannot tell two files apart (it reads no file numbers on every
        // system), it refuses to copy over any existing file: the bytes are copied over it.
        if (ec == std::errc::file_exists && !fs::equivalent(from, to, ec)) copy_over(from, to, ec);
        if (ec) return;
        try {
            platform::restrict_to_owner(to);
        } catch (const std::system_error& e) {
            ec = e.code();
        }
    }

    void remove(const fs::path& file, std::error_code& ec) override { fs::remove(file, ec); }
};

}  // namespace

Env& system_env() {
    static SystemEnv env;
    return env;
}

}  // namespace vantri
