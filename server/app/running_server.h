// RunningServer: the one owner of what a run builds after the single-instance lock: the
// database (and its structure check), the services, the daily-backup scheduler, the maintenance status and the HTTP
// server, held as members in that order (so the scheduler stops after the HTTP server). Each start-up step below
// builds the next member; whichever way the run ends, destruction stops the HTTP server
// and tears the rest down in reverse, before the lock (owned by the caller, declared
// earlier) is released. From the main thread only; not copied or moved.
#pragma once

#include "app/command_line.h"
#include "app/run_settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace vantri {

// One line on standard output, flushed: what the person who started the server reads.
void out_line(const std::string& text);

class DailyBackupScheduler;
class Db;
class HttpServer;
class MaintenanceStatus;
class StructureCheckBehind;
struct Services;

class RunningServer {
public:
    explicit RunningServer(const RunSettings& settings);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    // Carries out a restore staged by the web wizard, printing its begin, its progress and
    // its outcome (core/startup_restore_lines.h: "已按网页向导恢复: …", "网页向导恢复失败: …",
    // or "网页向导恢复未执行: …" when a stop of the process cancelled it); start-up goes on either way, unless its result could
    // not be written: then AppError RESTORE_RESULT_UNRECORDED ends the start with the
    // request kept (a later start carries it out). Only under the instance
    // lock: without it (a one-shot command) the lock is taken for this step, and while
    // another instance holds the directory the request stays staged. Holding the lock,
    // it first removes what a killed restore left beside the database and the backups that
    // starts and backups cut short left unfinished (maintenance/backup/unfinished_backups.h),
    // so that no start writes a copy of its own beside the ones killed starts left. Once the
    // backup is copied in, the rest of the restore up to its outcome is told as the safety
    // copy's step (core/startup_step_lines.h).
    void apply_staged_web_restore(bool holds_instance_lock);

    // Replaces the database by the backup named by --restore (keeping a safety copy),
    // prints "恢复完成: …" and logs "恢复数据库 …". The restore ledger owes the replaced
    // database's request journal to the next start that migrates the restored one. The
    // backups cut short are removed first, as a start does.
    void restore_from_command_line(const CliOptions& options);

    // Opens the database with one writer and 4 read-only connections and checks its
    // structure; a damaged file is served in protected mode (see core/db/database_damage.h).
    // With `check_behind` the check runs behind the start (core/db/structure_check.h) and
    // a damage it finds prints the protected mode's sentence once the address is out;
    // otherwise it ends before this returns.
    void open_database(bool check_behind);

    // Run --backup, --partner-preview or --backup-daily over the open database and print
    // the outcome ("备份完成: …", "每日备份完成: …" or "跳过每日备份: …"; the preview in
    // the chosen format, exactly as rendered). The preview reads only, never migrates, and
    // refuses a database below v19 with "MIGRATION_REQUIRED".
    void run_manual_backup();
    void run_partner_preview(const CliOptions& options);
    void run_daily_backup();

    // Continues the id generator above the ids already stored (warning when the clock is
    // behind the newest of them), backs up a database due for migration (one that existed
    // before this start, with a schema version between 0 and the latest), migrates it, repairs the customers'
    // credit-limit mirror in one transaction, loads the role permissions and prints
    // "数据库结构版本: v…". A damaged file is neither backed up nor migrated: a migration
    // waits for the structure check, and damage that a step meets first stops the steps
    // and serves the file protected, as a damage the check found. It carries into a sound
    // database the request journals the restore ledger owes it, those of the databases
    // restores replaced (maintenance/restore/journal_carry.h). The wait for the structure
    // check, the backup, the migration of a database that existed and the carry are each
    // told as a step of the start (core/startup_step_lines.h) when they have work to do.
    void migrate_database(bool database_existed);

    // Builds the services over the database with the backups directory.
    void build_services();

    // Sets the live user's password (must be changed at the next login), prints
    // "口令已更新: <name>" and logs "更新用户口令 <name>"; the password itself is never
    // printed or logged. NOT_FOUND for a name without a live user, INVALID_PASSWORD for
    // a password of the wrong length.
    void set_user_password(const std::string& user_name, const std::string& password);

    // Removes the temporary state files of writers that ended midway from the data and
    // backup directories (core/state_file.h).
    void remove_abandoned_state_temporaries();

    // Starts the daily-backup scheduler's thread.
    void start_daily_backup_scheduler();
    // Stops it (a backup in progress has been interrupted by stop_http_server), after the
    // HTTP server and before "退出" is logged, so that its last lines still reach the log
    // file.
    void stop_daily_backup_scheduler();

    // Makes the launch token and ServerInfo, builds the HTTP server with every route,
    // binds (the configured address and port in network mode, 127.0.0.1 with an automatic
    // port in standalone mode), starts it and prints the address and, in standalone mode,
    // the access link; in network mode also the warning when the built-in administrator
    // has no password, and the background update check starts when configured. A route
    // that stops the server requests the stop of the process (app/stop_signal.h).
    // AppError "BIND_FAILED" when the port cannot be bound. In network mode a damaged file
    // that nobody can sign in to (the restore wizard out of reach) is not served: the
    // backups are printed and AppError "DB_CORRUPT" names the command line's restore.
    void start_http_server(const std::string& data_dir_warning, int argc, char** argv);

    // Whether the HTTP server still runs (it stops itself after a shutdown request).
    bool http_server_running() const;

    // Interrupts the backups under way (maintenance/backup/backup_interrupt.h) and stops the
    // structure check, then stops the updater's threads and the HTTP server, waking and
    // joining its threads, and destroys it.
    void stop_http_server();

private:
    void load_permissions_of_damaged_database();
    void migrate_sound_database(bool database_existed);
    // The request journal cleaned and checked against the data folder's key.
    void clean_journal();
    // The protected mode's sentence under the address, once, when the file is damaged:
    // called when the address is out and when the structure check finds damage later.
    // When the restore wizard cannot be reached, the sentence names --restore and the
    // backups it can take follow: printed again when a request finds it lost later.
    void print_damage_notice();
    std::string damage_refusal() const;
    // Network mode: whether the built-in administrator has a password; throws as
    // start_http_server says when the sign-in data cannot be read.
    bool network_sign_in_readable_admin_has_password();
    void note_address_printed();
    // Waits for the structure check behind the server, told as a step of the start.
    void wait_for_structure_check();
    // Backs up the database tagged "pre-v<version>" ("迁移前备份: …"), told as a step of the
    // start; a failure stops start-up.
    void backup_before_migration(std::int64_t version);

    const RunSettings& settings_;
    std::mutex notice_mutex_;
    bool address_printed_ = false;
    bool notice_printed_ = false;
    bool lost_notice_printed_ = false;
    std::unique_ptr<Db> db_;
    std::unique_ptr<StructureCheckBehind> structure_check_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<DailyBackupScheduler> scheduler_;
    std::unique_ptr<MaintenanceStatus> maintenance_;
    std::unique_ptr<HttpServer> http_;
};

}  // namespace vantri
