#include "app/running_server.h"

#include "app/access_link.h"
#include "app/route_aggregate.h"
#include "app/services.h"
#include "core/app_error.h"
#include "core/db.h"
#include "core/logger.h"
#include "core/migrate.h"
#include "core/role_permissions.h"
#include "core/token.h"
#include "http/http_server.h"
#include "http/user_service.h"
#include "maintenance/maintenance_status.h"
#include "masterdata/customer_service.h"

#include <iostream>

namespace vantri {

namespace {

constexpr int kDatabaseReaders = 4;

[[noreturn]] void refuse_unavailable(const std::string& option) {
    throw AppError("NOT_IMPLEMENTED", "此版本尚未提供该功能：" + option);
}

void print_and_flush(const std::string& text) {
    std::cout << text;
    std::cout.flush();
}

}  // namespace

RunningServer::RunningServer(const RunSettings& settings) : settings_(settings) {}

RunningServer::~RunningServer() { stop_http_server(); }

void RunningServer::apply_staged_web_restore() {}

void RunningServer::restore_from_command_line(const CliOptions&) { refuse_unavailable("--restore"); }

void RunningServer::open_database() { db_ = std::make_unique<Db>(settings_.database_path, kDatabaseReaders); }

void RunningServer::run_manual_backup() { refuse_unavailable("--backup"); }

void RunningServer::run_partner_preview(const CliOptions&) { refuse_unavailable("--partner-preview"); }

void RunningServer::run_daily_backup() { refuse_unavailable("--backup-daily"); }

void RunningServer::backup_before_migration(std::int64_t) {}

void RunningServer::migrate_database(bool database_existed) {
    if (const std::int64_t version = db_->schema_version();
        database_existed && version > 0 && version < latest_schema_version()) {
        backup_before_migration(version);
    }
    migrate(*db_);
    std::int64_t repaired = 0;
    db_->write([&](sqlite3* conn) { repaired = repair_credit_limit_mirror(conn); });
    if (repaired > 0) {
        std::cout << "信用额度镜像修补: " << repaired << " 条" << std::endl;
        log_message(LogLevel::INFO, "信用额度镜像修补 " + std::to_string(repaired) + " 条");
    }
    load_role_permissions(*db_);
    const std::string version = std::to_string(db_->schema_version());
    std::cout << "数据库结构版本: v" << version << std::endl;
    log_message(LogLevel::INFO, "数据库结构版本 v" + version);
}

void RunningServer::build_services() {
    services_ = std::make_unique<Services>(*db_);
    services_->configured_backups_dir = settings_.backups_dir;
}

void RunningServer::set_user_password(const std::string& user_name, const std::string& password) {
    UserService& users = services_->users;
    users.set_password(users.find_by_username(user_name).id, password, true);
    std::cout << "口令已更新: " << user_name << std::endl;
    log_message(LogLevel::INFO, "更新用户口令 " + user_name);
}

void RunningServer::start_daily_backup_scheduler() {}

void RunningServer::start_http_server(const std::string& data_dir_warning, int argc, char** argv) {
    ServerInfo info = build_server_info(settings_, data_dir_warning, argc, argv);
    maintenance_ = std::make_unique<MaintenanceStatus>(*db_, settings_.backups_dir, info.backup_dir_is_custom);
    const std::string launch_token = random_hex(32);
    http_ = build_http_server(*services_, *maintenance_, std::move(info), launch_token);
    if (settings_.network_mode) {
        const int port = http_->bind(settings_.listen, settings_.port);
        const std::string address = settings_.listen + ":" + std::to_string(port);
        log_message(LogLevel::INFO, "监听 " + address);
        http_->start();
        services_->updater.start_background_check();
        print_and_flush("服务地址: http://" + address + "/\n局域网访问时，把监听地址换成本机 IP；使用用户名与口令登录。\n");
        if (!services_->users.has_password(kBuiltinAdminId)) {
            const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vantri-server";
            print_and_flush("警告: 内置管理员尚未设置口令。请先执行（服务可先停止）:\n  VANTRI_PASSWORD=<新口令> " + program +
                            " --data <数据目录> --set-password admin\n");
            log_message(LogLevel::WARN, "内置管理员尚未设置口令");
        }
        return;
    }
    const int port = http_->bind("127.0.0.1", 0);
    log_message(LogLevel::INFO, "监听 127.0.0.1:" + std::to_string(port));
    http_->start();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The shell reads the link from this output: both lines go out in one write.
    print_and_flush("服务地址: " + base + "\n访问地址: " + build_access_link(base, launch_token) + "\n");
    print_and_flush("当前构建未包含 WebView 壳，请用浏览器打开上面的访问地址。\n");
}

bool RunningServer::http_server_running() const { return http_ && http_->is_running(); }

void RunningServer::stop_http_server() {
    if (!http_) return;
    services_->updater.stop();
    http_->stop();
    http_.reset();
}

}  // namespace vantri
