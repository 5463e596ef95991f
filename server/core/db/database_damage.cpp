/*
 * Holds what is known about a damaged database: the first finding, whether the restore wizard is
 * lost too, and how many checks are still running. The mutex guards the texts and the counter,
 * while the flags can be read without it. Each check_begun needs its check_ended, or await_verdict
 * blocks for good.
 */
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
        // Set last, so whoever sees the flag finds both texts filled in.
        found_.store(true);
    }
    log_error("数据库文件已损坏: " + std::string(finding));
}

std::string wizard_lost_message(std::string_view data_dir, std::string_view backups_dir) {
    return "数据库文件已损坏，登录所需的数据无法读取，不能登录，也无法使用「备份与恢复」。请退出本程序，在命令行执行 vantri-server --data \"" +
           std::string(data_dir) + "\" --restore \"<备份文件>\" 恢复最近的完好备份；备份文件在 " + std::string(backups_dir) + "。";
}

void DatabaseDamage::note_wizard_lost(std::string_view what) {
    // The exchange lets one caller through, so the log line and the hook happen once even when
    // threads race.
    if (wizard_lost_.exchange(true)) return;
    log_error(std::string(what) + "无法从损坏的数据库读取，「备份与恢复」无法使用，只能用 --restore 恢复");
    if (wizard_lost_hook_) wizard_lost_hook_();
}

std::string DatabaseDamage::refusal(std::string_view data_dir, std::string_view backups_dir) const {
    if (wizard_lost()) return wizard_lost_message(data_dir, backups_dir);
    return std::string(kDatabaseDamagedMessage);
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
    // With two checks begun and one ended the count is 1 and the wait goes on; with none begun it
    // returns at once.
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
