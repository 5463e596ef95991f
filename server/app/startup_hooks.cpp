/*
 * Runs the start-up steps as free functions over one database and one set of services, both held
 * in file-level pointers. open_database has to come first, because migrate_database and
 * build_services dereference the database. services() and set_user_password in turn need
 * build_services to have run.
 */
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

// Services keeps a raw pointer to the Db, so it must go first: close_database resets in that
// order, and static destruction, running in reverse of declaration, does the same.
std::unique_ptr<Db> open_db;
std::unique_ptr<Services> built_services;

}  // namespace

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

void close_database() {
    built_services.reset();
    open_db.reset();
}

void backup_before_migration(const RunSettings&, std::int64_t) {}

void migrate_database(const RunSettings& settings, bool database_existed) {
    // The version is read before migrate() can raise it. If the latest were 20, an existing
    // database at 18 would enter the branch, while one at 0 or 20 would not.
    if (const std::int64_t version = open_db->schema_version();
        database_existed && version > 0 && version < latest_schema_version()) {
        backup_before_migration(settings, version);
    }
    migrate(*open_db);
    std::int64_t repaired = 0;
    // The count leaves the callback through the captured reference; zero prints and logs nothing.
    open_db->write([&](sqlite3* conn) { repaired = repair_credit_limit_mirror(conn); });
    if (repaired > 0) {
        std::cout << "信用额度镜像修补: " << repaired << " 条" << std::endl;
        log_message(LogLevel::INFO, "信用额度镜像修补 " + std::to_string(repaired) + " 条");
    }
    load_role_permissions(*open_db);
    // Read again after migrate(), so the line reports the version reached, not the one found.
    const std::string version = std::to_string(open_db->schema_version());
    std::cout << "数据库结构版本: v" << version << std::endl;
    log_message(LogLevel::INFO, "数据库结构版本 v" + version);
}

void build_services(const RunSettings& settings) {
    built_services = std::make_unique<Services>(*open_db);
    // An empty setting makes backups_dir() fall back to "backups" beside the database file.
    built_services->configured_backups_dir = settings.backups_dir;
}

void set_user_password(const std::string& user_name, const std::string& password) {
    UserService& users = built_services->users;
    users.set_password(users.find_by_username(user_name).id, password, true);
    std::cout << "口令已更新: " << user_name << std::endl;
    log_message(LogLevel::INFO, "更新用户口令 " + user_name);
}

void start_daily_backup_scheduler(const RunSettings&) {}

}  // namespace vantri
