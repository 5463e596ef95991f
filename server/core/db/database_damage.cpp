#include "core/db/database_damage.h"

#include "core/logger.h"
#include "core/text/time_text.h"

namespace vantri {

void DatabaseDamage::note(std::string_view finding) {
    {
        std::lock_guard lock(mutex_);
        if (found_.load()) return;
        finding_ = std::string(finding);
        found_at_ = now_text();
        found_.store(true);
    }
    log_error("数据库文件已损坏: " + std::string(finding));
}

std::string DatabaseDamage::finding() const {
    std::lock_guard lock(mutex_);
    return finding_;
}

std::string DatabaseDamage::found_at() const {
    std::lock_guard lock(mutex_);
    return found_at_;
}

}  // namespace vantri
