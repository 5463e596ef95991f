#include "core/instance_lock.h"

#include "core/app_error.h"
#include "core/state_file.h"
#include "core/text/ascii_text.h"
#include "platform/process_info.h"
#include "platform/text_line_end.h"
#include "platform/whole_file_read.h"

#include <string_view>
#include <thread>

namespace vantri {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(250);

// Far more than a process id and a line end.
constexpr std::uintmax_t kHolderLimit = 4096;

}  // namespace

std::string read_lock_holder(const std::filesystem::path& lock_file) {
    // Read as the lock is taken: never through a link, never waiting on a fifo.
    const platform::WholeFileRead read = platform::read_whole_file(lock_file, kHolderLimit);
    if (!read.opened || read.bytes.empty()) return {};
    const std::string_view text = read.bytes;
    return std::string(trim_back(text.substr(0, text.find('\n')), " \r"));
}

bool InstanceLock::acquire(const std::filesystem::path& data_dir) {
    lock_.release();
    holder_pid.clear();
    lock_path = data_dir / "app.lock";
    platform::FileLock::Result result = lock_.try_lock_unlinked(lock_path);
    // Something in the file's place that is not a regular file (a folder, a fifo, a device, a
    // link) is set aside and the lock made anew; what cannot be set aside is refused.
    std::string why_not;
    if (result == platform::FileLock::Result::failed) {
        const OwnFileRead read = read_or_set_aside(lock_path);
        why_not = read.not_set_aside;
        if (!read.set_aside.empty()) result = lock_.try_lock_unlinked(lock_path);
    }
    switch (result) {
        case platform::FileLock::Result::failed:
            throw AppError("LOCK_FAILED", "无法创建单实例锁" + (why_not.empty() ? std::string() : "：" + why_not));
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
