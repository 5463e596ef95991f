#include "app/startup_hooks.h"

#include "core/app_error.h"

namespace vantri {

void refuse_unavailable(const std::string& option) {
    throw AppError("NOT_IMPLEMENTED", "此版本尚未提供该功能：" + option);
}

void apply_staged_web_restore(const RunSettings&) {}

void restore_from_command_line(const CliOptions&, const RunSettings&) { refuse_unavailable("--restore"); }

void open_database(const RunSettings&) {}

void run_manual_backup_command(const RunSettings&) { refuse_unavailable("--backup"); }

void run_partner_preview_command(const CliOptions&, const RunSettings&) { refuse_unavailable("--partner-preview"); }

void run_daily_backup_command(const RunSettings&) { refuse_unavailable("--backup-daily"); }

void migrate_database(const RunSettings&, bool) {}

void build_services(const RunSettings&) {}

void set_user_password(const std::string&, const std::string&) { refuse_unavailable("--set-password"); }

void start_daily_backup_scheduler(const RunSettings&) {}

void start_http_server(const RunSettings&, int, char**) {}

bool http_server_running() { return true; }

void stop_http_server() {}

}  // namespace vantri
