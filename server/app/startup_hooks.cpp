#include "app/startup_hooks.h"

#include "app/services.h"
#include "core/app_error.h"
#include "core/db.h"
#include "core/logger.h"
#include "core/migrate.h"
#include "core/role_permissions.h"
#include "masterdata/customer_service.h"

#include <iostream>
#include <memory>

namespace vantri {

namespace {

constexpr int kDatabaseReaders = 4;

std::unique_ptr<Db> open_db;
std::unique_ptr<Services> built_services;

}  // namespace

Db& database() { return *open_db; }
Services& services() { return *built_services; }

void refuse_unavailable(const std::string& option) {
    throw AppError("NOT_IMPLEMENTED", "此版本尚未提供该功能：" + option);
}

void apply_staged_web_restore(const RunSettings&) {}

void restore_from_command_line(const CliOptions&, const RunSettings&) { refuse_unavailable("--restore"); }

void open_database(const RunSettings& settings) {
    open_db = std::make_unique<Db>(settings.database_path, kDatabaseReaders);
}

void run_manual_backup_command(const RunSettings&) { refuse_unavailable("--backup"); }

void run_partner_preview_command(const CliOptions&, const RunSettings&) { refuse_unavailable("--partner-preview"); }

void run_daily_backup_command(const RunSettings&) { refuse_unavailable("--backup-daily"); }

void migrate_database(const RunSettings&, bool) {
    migrate(*open_db);
    std::int64_t repaired = 0;
    open_db->write([&](sqlite3* conn) { repaired = repair_credit_limit_mirror(conn); });
    if (repaired > 0) {
        std::cout << "信用额度镜像修补: " << repaired << " 条" << std::endl;
        log_message(LogLevel::INFO, "信用额度镜像修补 " + std::to_string(repaired) + " 条");
    }
    load_role_permissions(*open_db);
    const std::string version = std::to_string(open_db->schema_version());
    std::cout << "数据库结构版本: v" << version << std::endl;
    log_message(LogLevel::INFO, "数据库结构版本 v" + version);
}

void build_services(const RunSettings& settings) {
    built_services = std::make_unique<Services>(*open_db);
    built_services->configured_backups_dir = settings.backups_dir;
}

void set_user_password(const std::string&, const std::string&) { refuse_unavailable("--set-password"); }

void start_daily_backup_scheduler(const RunSettings&) {}

}  // namespace vantri
