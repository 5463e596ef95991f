#include "core/instance_lock.h"

#include "core/app_error.h"
#include "core/text/ascii_text.h"
#include "platform/process_info.h"
#include "platform/text_line_end.h"

#include <fstream>

namespace vantri {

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
    switch (lock_.try_lock(lock_path)) {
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

}  // namespace vantri
