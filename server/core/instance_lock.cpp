#include "core/instance_lock.h"

#include "core/app_error.h"
#include "core/state_file.h"
#include "core/text/ascii_text.h"
#include "platform/process_info.h"
#include "platform/text_line_end.h"

#include <fstream>
#include <thread>

namespace vantri {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(250);

}  // namespace

std::string read_lock_holder(const std::filesystem::path& lock_file) {
    std::ifstream in(lock_file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    return std::string(trim_back(line, " \r"));
}

bool InstanceLock::acquire(const std::filesystem::path& data_dir) {
    lock_.release();
    holder_pid.clear();
    lock_path = data_dir / "app.lock";
    platform::FileLock::Result result = lock_.try_lock(lock_path);
    // Something in the file's place that cannot be read (a folder, a device) is set aside
    // and the lock made anew.
    if (result == platform::FileLock::Result::failed && !read_or_set_aside(lock_path).set_aside.empty()) {
        result = lock_.try_lock(lock_path);
    }
    switch (result) {
        case platform::FileLock::Result::failed:
            throw AppError("LOCK_FAILED", "无法创建单实例锁");
        case platform::FileLock::Result::busy:
            holder_pid = read_lock_holder(lock_path);
            return false;
        case platform::FileLock::Result::acquired:
            break;
    }
    lock_.replace_contents(std::to_string(platform::current_process_id()) + std::string(platform::kTextLineEnd));
    return true;
}

bool InstanceLock::acquire_within(const std::filesystem::path& data_dir, std::chrono::milliseconds bound,
                                  const std::function<void()>& waiting) {
    if (acquire(data_dir)) return true;
    if (bound <= std::chrono::milliseconds::zero()) return false;
    waiting();
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kRetryEvery);
        if (acquire(data_dir)) return true;
    }
    return false;
}

}  // namespace vantri
