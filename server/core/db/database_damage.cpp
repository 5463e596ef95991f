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

void DatabaseDamage::check_begun() {
    std::lock_guard lock(mutex_);
    ++checks_pending_;
}

void DatabaseDamage::check_ended() {
    {
        std::lock_guard lock(mutex_);
        --checks_pending_;
    }
    verdict_cv_.notify_all();
}

bool DatabaseDamage::await_verdict() {
    std::unique_lock lock(mutex_);
    verdict_cv_.wait(lock, [this] { return checks_pending_ == 0; });
    return found_.load();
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
