#include "app/running_server.h"

#include "app/access_link.h"
#include "app/route_aggregate.h"
#include "app/services.h"
#include "app/standalone_port.h"
#include "app/stop_signal.h"
#include "core/app_error.h"
#include "core/db/db.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/money.h"
#include "core/startup_restore_lines.h"
#include "core/startup_step.h"
#include "core/startup_step_lines.h"
#include "core/db/migrate.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "core/role_permissions.h"
#include "core/db/stored_ids.h"
#include "core/db/structure_check.h"
#include "core/token.h"
#include "exchange/partner_preview.h"
#include "exchange/partner_preview_output.h"
#include "http/http_server.h"
#include "http/journal_key.h"
#include "http/request_journal_cleaning.h"
#include "http/user_service.h"
#include "core/instance_lock.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/daily_backup_scheduler.h"
#include "maintenance/env.h"
#include "maintenance/backup/maintenance_status.h"
#include "maintenance/restore/journal_carry.h"
#include "maintenance/restore/restore.h"
#include "maintenance/restore/restore_candidates.h"
#include "maintenance/restore/restore_ledger.h"
#include "maintenance/restore/restore_ledger_recovery.h"
#include "maintenance/restore/restore_request.h"
#include "maintenance/restore/staged_restore.h"
#include "core/state_file.h"
#include "maintenance/backup/unfinished_backups.h"
#include "masterdata/customer_service.h"

#include <iostream>
#include <optional>

namespace vantri {

namespace {

constexpr int kDatabaseReaders = 4;
// Customers and suppliers carry tax numbers from this schema version on.
constexpr std::int64_t kFirstVersionWithTaxNumbers = 19;

void print_and_flush(const std::string& text) {
    std::cout << text;
    std::cout.flush();
}

std::string bytes_text(std::uint64_t bytes) { return std::to_string(bytes); }

// The backups for --restore, for the console of a file whose restore wizard cannot be
// reached: the newest whose schema version reads, one full path a line (--restore
// checks the one given and refuses a damaged one).
std::string backups_to_restore_text(const std::filesystem::path& dir) {
    constexpr std::size_t kShown = 10;
    std::vector<RestoreCandidate> readable;
    for (RestoreCandidate& c : list_restore_candidates(dir)) {
        if (c.readable) readable.push_back(std::move(c));
    }
    if (readable.empty()) return "备份目录中没有可恢复的备份：" + path_to_utf8(dir) + "\n";
    std::string text = "备份文件（最新在前）：\n";
    for (std::size_t i = 0; i < readable.size() && i < kShown; ++i) {
        text += "  " + path_to_utf8(readable[i].path) + "（" + readable[i].modified_at + "）\n";
    }
    if (readable.size() > kShown) text += "  …另有 " + std::to_string(readable.size() - kShown) + " 份，见备份目录\n";
    return text;
}

// The journal key of `data_dir`; an older release's journal that kept no fingerprint of
// it was kept under it, unless this process made it.
JournalKeyInUse journal_key_in_use(const std::filesystem::path& data_dir) {
    return {request_journal_key(data_dir), journal_key_made_here(data_dir)};
}

}  // namespace

void out_line(const std::string& text) { std::cout << text << std::endl; }

RunningServer::RunningServer(const RunSettings& settings) : settings_(settings) {}

RunningServer::~RunningServer() { stop_http_server(); }

void RunningServer::apply_staged_web_restore(bool holds_instance_lock) {
    // Before anything reads the ledger: a damaged one is made again, never read as empty.
    const auto recover_ledger = [&] {
        recover_damaged_restore_ledger(settings_.data_dir, settings_.database_path, settings_.backups_dir);
    };
    // What a start cut short left goes before this start writes anything of its own: a
    // start killed again and again leaves no more than one start's files.
    if (holds_instance_lock) {
        remove_restore_leftovers(settings_.database_path, system_env());
        remove_unfinished_backups(settings_.backups_dir);
        recover_ledger();
    }
    if (!restore_request_present(settings_.data_dir)) return;
    // A one-shot command runs beside a server that may have the database open: the
    // staged restore waits until the data directory is free.
    InstanceLock step_lock;
    if (!holds_instance_lock) {
        if (!step_lock.acquire(settings_.data_dir)) {
            log_message(LogLevel::WARN, "待恢复请求已保留：数据目录正被其他实例使用");
            return;
        }
        recover_ledger();
    }
    // Told as it goes (core/startup_restore_lines.h): the desktop window waits for it.
    const std::optional<RestoreRequest> staged = peek_restore_request(settings_.data_dir);
    out_line(std::string(kRestoreBeginLine) + (staged ? staged->file : std::string()));
    // The copy of the backup repeats its progress, or says it does not move, as a step does.
    std::optional<StartupStep> copy_in(std::in_place, StartupStep::RestoreCopy{});
    copy_in->begin();
    // Once the backup is copied in, what is left before the outcome (the copy's checks, the
    // safety copy of the database it replaces and its check) is told as a step of its own.
    std::optional<StartupStep> safety_copy;
    const auto tell_progress = [&](std::int64_t copied, std::int64_t total) {
        const int percent = total > 0 ? static_cast<int>(copied * 100 / total) : 100;
        if (!copy_in) return;
        if (percent < 100) {
            copy_in->progress(percent);
            return;
        }
        copy_in->done();
        copy_in.reset();
        safety_copy.emplace(kStepRestoreSafetyCopy).begin();
    };
    const auto tell_safety_copy = [&](int percent) {
        if (safety_copy) safety_copy->progress(percent);
    };
    const auto result = apply_pending_web_restore(settings_.data_dir, settings_.database_path,
                                                  settings_.backups_dir, system_env(), tell_progress, tell_safety_copy);
    copy_in.reset();
    if (safety_copy && result && result->ok) safety_copy->done();
    safety_copy.reset();
    if (!result) return;
    // The advice fits the reason given: room on the disk, or the file let go of.
    const auto remedy = [](const std::string& why) {
        return why.find(kNoSpaceReason) != std::string::npos    ? "请腾出磁盘空间"
               : why.find(kHeldFileReason) != std::string::npos ? "请关闭占用该文件的程序"
                                                                : "请排除上述问题";
    };
    // Serving on would let a later start carry the kept request out over what is written
    // meanwhile: the start ends, saying what the next one will do with it.
    const auto stop_unless_recorded = [&] {
        if (!result->unrecorded.empty()) {
            throw AppError("RESTORE_RESULT_UNRECORDED", "网页向导恢复的结果无法记录：" + result->unrecorded +
                                                            "；恢复请求已保留，" + remedy(result->unrecorded) +
                                                            "后重新启动，届时再执行恢复");
        }
        if (!result->unledgered.empty()) {
            throw AppError("RESTORE_RESULT_UNRECORDED", "网页向导恢复的记录无法写入：" + result->unledgered +
                                                            "；恢复结果已保存，" + remedy(result->unledgered) +
                                                            "后重新启动，届时补写记录，不再重复恢复");
        }
    };
    if (!result->carried_out_before.empty()) {
        out_line(std::string(kRestoreLeftLine) + result->carried_out_before);
        return;
    }
    if (result->error_code == "RESTORE_INTERRUPTED") {
        out_line(std::string(kRestoreLeftLine) + result->error_message + "；下次启动时继续恢复");
        return;
    }
    if (result->error_code == "RESTORE_LEDGER_UNWRITABLE") {
        out_line(std::string(kRestoreLeftLine) + result->error_message + "；恢复请求已保留");
        throw AppError(result->error_code, result->error_message + "；恢复请求已保留，" + remedy(result->error_message) +
                                               "后重新启动，届时再执行恢复");
    }
    if (!result->ok) {
        out_line(std::string(kRestoreFailedLine) + result->error_message);
        stop_unless_recorded();
        return;
    }
    std::string text = std::string(kRestoreDoneLine) + result->file + " schema=v" + std::to_string(result->schema_version);
    if (!result->safety_backup.empty()) text += "，恢复前备份: " + result->safety_backup;
    out_line(text);
    for (const std::string& line : restore_warnings(result->flush_error, result->audit_error)) out_line(line);
    stop_unless_recorded();
}

void RunningServer::restore_from_command_line(const CliOptions& options) {
    refuse_if_restore_staged(settings_.data_dir);
    remove_unfinished_backups(settings_.backups_dir);
    recover_damaged_restore_ledger(settings_.data_dir, settings_.database_path, settings_.backups_dir);
    const std::string backup = path_to_utf8(options.restore.filename());
    const std::string restored_at = local_text(system_env().now());
    // The journal of the database replaced is owed to the restored one before it changes
    // (restore_ledger.h): the next start that migrates it carries it in.
    RestoreResume resume;
    resume.before_target_changes = [&](const std::filesystem::path& made) {
        if (!made.empty()) owe_journal_carry(settings_.data_dir, {path_to_utf8(made), backup, restored_at});
    };
    const RestoreOutcome outcome = restore_database(options.restore, settings_.database_path, "cli", "命令行",
                                                    settings_.backups_dir, system_env(), resume);
    const CarriedOutRestore done{{}, {}, backup, restored_at, true, {}, {}, "命令行",
                                 path_to_utf8(outcome.safety_backup.filename())};
    if (std::string error; !record_carried_out_restore(settings_.data_dir, done, error)) {
        log_message(LogLevel::WARN, "恢复记录写入失败：" + error);
    }
    const std::string size = std::to_string(outcome.bytes);
    const std::string version = std::to_string(outcome.schema_version);
    std::string text = "恢复完成: " + path_to_utf8(outcome.database) + " (" + size + " 字节) schema=v" + version;
    if (!outcome.safety_backup.empty()) text += "，恢复前备份: " + path_to_utf8(outcome.safety_backup);
    out_line(text);
    for (const std::string& line : restore_warnings(outcome.flush_error, outcome.audit_error)) out_line(line);
    log_message(LogLevel::INFO, "恢复数据库 " + path_to_utf8(outcome.database) + " 字节=" + size + " schema=v" + version);
}

void RunningServer::open_database(bool check_behind) {
    db_ = std::make_unique<Db>(settings_.database_path, kDatabaseReaders, WalLimits{settings_.wal_restart_bytes});
    db_->damage().on_wizard_lost([this] { print_damage_notice(); });
    if (check_behind) {
        structure_check_ = std::make_unique<StructureCheckBehind>(*db_, [this] { print_damage_notice(); });
    } else {
        check_database_structure(*db_);
    }
}

void RunningServer::run_manual_backup() {
    const ManualBackupResult backup = vantri::run_manual_backup(*db_, settings_.data_dir, settings_.backups_dir);
    out_line("备份完成: " + path_to_utf8(backup.path) + " (" + bytes_text(backup.bytes) + " 字节)");
    for (const std::string& line : backup_record_warnings(backup.status_error, backup.audit_error)) out_line(line);
    log_message(LogLevel::INFO, "手动备份 " + path_to_utf8(backup.path) + " 字节=" + bytes_text(backup.bytes));
}

void RunningServer::run_partner_preview(const CliOptions& options) {
    if (db_->schema_version() < kFirstVersionWithTaxNumbers) {
        throw AppError("MIGRATION_REQUIRED", "数据库版本低于 v19，缺少税号字段；请先正常启动一次完成迁移");
    }
    const PartnerPreviewReport report = partner_merge_preview(*db_);
    const std::string& format = options.partner_preview_format;
    print_and_flush(format == "json"  ? render_partner_preview_json(report)
                    : format == "csv" ? render_partner_preview_csv(report)
                                      : render_partner_preview_text(report));
}

void RunningServer::run_daily_backup() {
    const DailyBackupResult result = vantri::run_daily_backup(*db_, settings_.data_dir, settings_.backups_dir);
    if (!result.performed) {
        out_line("跳过每日备份: " + result.message);
        return;
    }
    out_line("每日备份完成: " + path_to_utf8(result.backup.path) + " (" + bytes_text(result.backup.bytes) +
             " 字节)，清理旧备份 " + std::to_string(result.removed) + " 份");
    for (const std::string& line : backup_record_warnings({}, result.audit_error)) out_line(line);
}

void RunningServer::wait_for_structure_check() {
    StartupStep step(kStepStructureCheck);
    step.begin();
    // How far a check has gone cannot be known: it is told by the step's repeated 0 %.
    structure_check_->wait();
    step.done();
}

void RunningServer::backup_before_migration(std::int64_t version) {
    StartupStep step(kStepPreMigrationBackup);
    step.begin();
    const BackupResult backup =
        backup_database(*db_, settings_.backups_dir, "pre-v" + std::to_string(version), nullptr, step.teller());
    step.done();
    out_line("迁移前备份: " + path_to_utf8(backup.path));
    log_message(LogLevel::INFO, "迁移前备份 " + path_to_utf8(backup.path) + " 字节=" + bytes_text(backup.bytes));
}

void RunningServer::migrate_database(bool database_existed) {
    if (!db_->damage().found()) {
        try {
            migrate_sound_database(database_existed);
            return;
        } catch (const AppError& e) {
            if (e.code != "DB_CORRUPT") throw;
        }
    }
    load_permissions_of_damaged_database();
}

void RunningServer::clean_journal() {
    const JournalKeyInUse key = journal_key_in_use(settings_.data_dir);
    // A restored database whose journal is still to be carried in vouches for its digests only
    // by the fingerprint it kept: a backup that kept none may have been made under a key
    // replaced since.
    const bool restored = !read_restore_ledger(settings_.data_dir).carries.empty();
    clean_request_journal(*db_, key.key, key.none_kept_is_another_key || restored);
}

void RunningServer::migrate_sound_database(bool database_existed) {
    continue_ids_after_stored(*db_);
    if (const std::int64_t version = db_->schema_version();
        database_existed && version > 0 && version < latest_schema_version()) {
        if (structure_check_) wait_for_structure_check();
        if (db_->damage().found()) throw AppError("DB_CORRUPT", std::string(kDatabaseDamagedMessage));
        // What an older release kept in clear is cleaned before the backup copies the file.
        clean_journal();
        backup_before_migration(version);
    }
    // A new database's tables are made in no time: its start tells no step.
    StartupStep migration(kStepMigration);
    migrate(*db_, database_existed ? migration.teller() : PercentProgress{});
    migration.done();
    // The restored file's own rows are told apart by its fingerprint before rows kept under
    // the key in use come in beside them.
    clean_journal();
    StartupStep carry(kStepJournalCarry);
    carry_owed_request_journals(*db_, settings_.data_dir, journal_key_in_use(settings_.data_dir), carry.teller());
    carry.done();
    // After every carry: what the restored file or the carried rows hold is cleaned before it serves.
    clean_journal();
    CreditLimitRepair repair;
    db_->write([&](sqlite3* conn) { repair = repair_credit_limit_mirror(conn); });
    if (repair.repaired > 0) {
        std::cout << "信用额度镜像修补: " << repair.repaired << " 条" << std::endl;
        log_message(LogLevel::INFO, "信用额度镜像修补 " + std::to_string(repair.repaired) + " 条");
    }
    for (const ClearedCreditLimit& c : repair.cleared) {
        log_message(LogLevel::WARN, "信用额度镜像修补：客户 " + c.code + " " + c.name + "（#" +
                                        std::to_string(c.customer_id) + "）客户行中的信用额度 " +
                                        format_cents(c.cents) + " 与其单位（额度 0）不一致，已改为 0");
    }
    load_role_permissions(*db_);
    const std::string version = std::to_string(db_->schema_version());
    std::cout << "数据库结构版本: v" << version << std::endl;
    log_message(LogLevel::INFO, "数据库结构版本 v" + version);
}

// Nothing is migrated or repaired in a damaged file. The permissions are what lets an
// administrator reach the restore wizard; when even they cannot be read (a schema that
// cannot be read among them), only --restore is left, and every refusal says so.
void RunningServer::load_permissions_of_damaged_database() {
    try {
        load_role_permissions(*db_);
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        db_->damage().note_wizard_lost("角色权限");
    }
}

void RunningServer::build_services() {
    services_ = std::make_unique<Services>(*db_);
    services_->configured_backups_dir = settings_.backups_dir;
    services_->documents.set_credit_limit_mode(settings_.credit_limit_mode);
}

void RunningServer::set_user_password(const std::string& user_name, const std::string& password) {
    if (db_->damage().found()) throw AppError("DB_CORRUPT", damage_refusal());
    UserService& users = services_->users;
    users.set_password(users.find_by_username(user_name).id, password, true);
    std::cout << "口令已更新: " << user_name << std::endl;
    log_message(LogLevel::INFO, "更新用户口令 " + user_name);
}

void RunningServer::remove_abandoned_state_temporaries() {
    for (const std::filesystem::path& file : {restore_request_path(settings_.data_dir),
                                              restore_result_path(settings_.data_dir),
                                              restore_ledger_path(settings_.data_dir),
                                              backup_status_path(settings_.backups_dir),
                                              backup_skip_path(settings_.backups_dir)}) {
        vantri::remove_abandoned_state_temporaries(file);
    }
}

void RunningServer::start_daily_backup_scheduler() {
    scheduler_ =
        std::make_unique<DailyBackupScheduler>(db_.get(), settings_.data_dir, settings_.backups_dir, system_env());
    scheduler_->start();
}

void RunningServer::stop_daily_backup_scheduler() { scheduler_.reset(); }

void RunningServer::start_http_server(const std::string& data_dir_warning, int argc, char** argv) {
    const bool admin_has_password = settings_.network_mode && network_sign_in_readable_admin_has_password();
    ServerInfo info = build_server_info(settings_, data_dir_warning, argc, argv);
    maintenance_ = std::make_unique<MaintenanceStatus>(*db_, settings_.backups_dir, info.backup_dir_is_custom);
    const std::string launch_token = random_hex(32);
    http_ = build_http_server(*services_, *maintenance_, std::move(info), launch_token);
    // A route that stops the server stops the process as a signal does: the backups under
    // way end at once, and the main thread stops the structure check and the server.
    http_->set_stop_hook(request_stop);
    if (settings_.network_mode) {
        const int port = http_->bind(settings_.listen, settings_.port);
        const std::string address = settings_.listen + ":" + std::to_string(port);
        log_message(LogLevel::INFO, "监听 " + address);
        http_->start();
        services_->updater.start_background_check();
        print_and_flush("服务地址: http://" + address + "/\n局域网访问时，把监听地址换成本机 IP；使用用户名与口令登录。\n");
        note_address_printed();
        if (!admin_has_password) {
            const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vantri-server";
            print_and_flush("警告: 内置管理员尚未设置口令。请先执行（服务可先停止）:\n  VANTRI_PASSWORD=<新口令> " + program +
                            " --data <数据目录> --set-password admin\n");
            log_message(LogLevel::WARN, "内置管理员尚未设置口令");
        }
        return;
    }
    const int port =
        bind_standalone_port(settings_.data_dir, [this](int wanted) { return http_->bind("127.0.0.1", wanted); });
    log_message(LogLevel::INFO, "监听 127.0.0.1:" + std::to_string(port));
    http_->start();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The shell reads the link from this output: both lines go out in one write.
    print_and_flush("服务地址: " + base + "\n访问地址: " + build_access_link(base, launch_token) + "\n");
    note_address_printed();
    print_and_flush("当前构建未包含 WebView 壳，请用浏览器打开上面的访问地址。\n");
}

// A browser on the network reaches nothing but the sign-in, which needs the file: where
// the damage keeps it from being read, the start ends before anything listens, in the
// words of the only way left, instead of an address whose every page refuses.
bool RunningServer::network_sign_in_readable_admin_has_password() {
    bool has = false;
    try {
        has = services_->users.has_password(kBuiltinAdminId);
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        db_->damage().note_wizard_lost("登录所需的数据");
    }
    if (!db_->damage().wizard_lost()) return has;
    print_and_flush(backups_to_restore_text(settings_.backups_dir));
    throw AppError("DB_CORRUPT", damage_refusal());
}

void RunningServer::note_address_printed() {
    {
        const std::lock_guard lock(notice_mutex_);
        address_printed_ = true;
    }
    print_damage_notice();
}

void RunningServer::print_damage_notice() {
    const std::lock_guard lock(notice_mutex_);
    const bool lost = db_->damage().wizard_lost();
    if (!address_printed_ || !db_->damage().found() || (notice_printed_ && (!lost || lost_notice_printed_))) return;
    notice_printed_ = true;
    lost_notice_printed_ = lost;
    std::string notice = damage_refusal() + "\n";
    if (lost) notice += backups_to_restore_text(settings_.backups_dir);
    print_and_flush(notice);
}

std::string RunningServer::damage_refusal() const {
    return db_->damage().refusal(path_to_utf8(settings_.data_dir), path_to_utf8(settings_.backups_dir));
}

bool RunningServer::http_server_running() const { return http_ && http_->is_running(); }

void RunningServer::stop_http_server() {
    // A backup under way ends at once instead of holding up the stop, also one that
    // waits for the structure check's verdict.
    interrupt_backups();
    structure_check_.reset();
    if (!http_) return;
    services_->updater.stop();
    http_->stop();
    http_.reset();
}

}  // namespace vantri
