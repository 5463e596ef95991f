// Start-up steps that belong to subsystems not wired into this program yet: the
// database, migrations, services, backups, restores, the partner preview, passwords
// and the HTTP server. Each hook sits where run_server calls it in the start-up order.
// A hook whose work is only needed by later steps does nothing for now; a one-shot
// command that cannot run yet refuses with AppError "NOT_IMPLEMENTED" instead of
// pretending it succeeded.
#pragma once

#include "app/run_settings.h"
#include "core/command_line.h"

#include <cstdint>
#include <string>

namespace vantri {

struct Services;

// Throws AppError "NOT_IMPLEMENTED" naming the option.
[[noreturn]] void refuse_unavailable(const std::string& option);

// Will carry out a restore staged by the web wizard and print its outcome
// ("已按网页向导恢复: …" or "网页向导恢复失败: …"); start-up goes on either way.
void apply_staged_web_restore(const RunSettings& settings);

// Will replace the database by the backup named by --restore (keeping a safety copy),
// print "恢复完成: …" and log "恢复数据库 …".
void restore_from_command_line(const CliOptions& options, const RunSettings& settings);

// Opens the database with one writer and 4 read-only connections.
void open_database(const RunSettings& settings);

// The services built over the open database, valid after build_services for the rest
// of the run.
Services& services();

// Will run --backup, --partner-preview or --backup-daily over the open database and
// print the outcome.
void run_manual_backup_command(const RunSettings& settings);
void run_partner_preview_command(const CliOptions& options, const RunSettings& settings);
void run_daily_backup_command(const RunSettings& settings);

// Will back up a database that existed before this start and whose schema version lies
// between 0 and the latest, tagged "pre-v<version>" ("迁移前备份: …"), stopping start-up
// when that fails. Called by migrate_database only under that condition.
void backup_before_migration(const RunSettings& settings, std::int64_t version);

// Backs up a database due for migration (above), migrates it, repairs the customers'
// credit-limit mirror in one transaction, loads the role permissions and prints
// "数据库结构版本: v…".
void migrate_database(const RunSettings& settings, bool database_existed);

// Destroys the services and closes the database (once; later calls do nothing).
void close_database();

// Builds Services over the database with the backups directory (the credit-limit mode
// joins when the document engine exists).
void build_services(const RunSettings& settings);

// Sets the live user's password (a user who had none must change it at the next login),
// prints "口令已更新: <name>" and logs "更新用户口令 <name>"; the password itself is never
// printed or logged. NOT_FOUND for a name without a live user, INVALID_PASSWORD for a
// password of the wrong length.
void set_user_password(const std::string& user_name, const std::string& password);

// Will start the daily-backup scheduler's thread.
void start_daily_backup_scheduler(const RunSettings& settings);

// Makes the launch token and ServerInfo (with the data directory's cloud-folder warning,
// or empty), constructs the HTTP server, binds (the configured address and port in
// network mode, 127.0.0.1 with an automatic port in standalone mode), starts it and
// prints the address and, in standalone mode, the access link; in network mode also the
// warning when the built-in administrator has no password. A port that cannot be bound
// raises AppError "BIND_FAILED".
void start_http_server(const RunSettings& settings, const std::string& data_dir_warning, int argc, char** argv);

// Whether the HTTP server is still running (it stops itself after a shutdown,
// web-restore or update-install request).
bool http_server_running();

// Stops the HTTP server, waking and joining its threads, and destroys it.
void stop_http_server();

}  // namespace vantri
