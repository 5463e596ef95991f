#include "app/run.h"

#include "app/command_line.h"
#include "app/run_settings.h"
#include "app/running_server.h"
#include "app/stop_signal.h"
#include "core/app_error.h"
#include "core/data_dir.h"
#include "core/disk_full.h"
#include "core/instance_lock.h"
#include "core/logger.h"
#include "core/process_stop.h"
#include "core/product.h"
#include "core/text/path_text.h"
#include "maintenance/restore/restore_request.h"
#include "maintenance/update/apply_script.h"
#include "maintenance/update/update_files.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/memory_reuse.h"
#include "platform/platform_name.h"
#include "platform/program_replace.h"
#include "platform/signals.h"
#include "platform/started_program.h"
#include "platform/whole_file_read.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantri {

namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(200);
// Longer than the script's wait for the old server and the restarted program's wait for
// the data directory together.
constexpr auto kInstallEndWait = std::chrono::minutes(15);

std::string listen_text(const RunSettings& s, std::string_view standalone) {
    if (!s.network_mode) return std::string(standalone);
    return s.listen + ":" + std::to_string(s.port);
}

bool is_one_shot(const CliOptions& o) {
    return o.backup || o.backup_daily || !o.set_password.empty() || o.partner_preview;
}

// A one-shot command that a stop request reached before it began does nothing and fails.
void refuse_if_stopped() {
    if (process_stopping()) throw AppError("STOPPED", "程序正在停止，命令未执行");
}

// A program started by the update's replacement script waits this long for the old
// server to release the data directory; any other start does not wait.
std::chrono::seconds update_restart_lock_wait() {
    const auto value = platform::env_nonempty(kRestartLockWaitVariable);
    if (!value || value->size() > 6 || value->find_first_not_of("0123456789") != std::string::npos) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(std::stoi(*value));
}

// Another instance holds the data directory: explain and give the exit status.
int report_lock_busy(const InstanceLock& lock, bool restore_requested) {
    std::string text = "已有岚跃进销存实例在使用该数据目录";
    if (!lock.holder_pid.empty()) text += "（PID " + lock.holder_pid + "）";
    text += "，本次启动已退出。如果确认没有其他实例，可删除锁文件后重试：" + path_to_utf8(lock.lock_path);
    out_line(text);
    log_message(LogLevel::WARN, "单实例锁被占用: " + path_to_utf8(lock.lock_path));
    if (restore_requested) {
        out_line("恢复需要独占数据目录，请先停止服务再重试。");
        log_error("恢复被拒绝：数据目录被其他实例占用");
        return 1;
    }
    return 0;
}

// The data folder a record names is this start's own.
bool same_data_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) || a.lexically_normal() == b.lexically_normal();
}

// An installation of this program is under way: this start does not serve in the place
// of the program the installation starts. Where a running program keeps its file from
// being replaced (Windows), it ends at once, so that it never makes the installation
// fail; the installation's own data folder is served by the program it restarts, any
// other is not, and its start ends with status 1, asking to be started again. Elsewhere
// it waits for the installation to end, which it does once its restarted program holds
// its data folder, and says which program that is: a data folder still free then is
// another one sharing the program, which nobody serves (status 1).
int end_for_install(const std::filesystem::path& program, const std::filesystem::path& data_dir,
                    const std::optional<InstallRecord>& install, const std::filesystem::path& held_lock) {
    const auto end = [](LogLevel level, const std::string& text, int status) {
        out_line(text);
        log_message(level, text);
        return status;
    };
    const std::string lock_text = path_to_utf8(held_lock);
    if (platform::kRunningProgramBlocksReplace) {
        const std::string left = "程序正在安装更新，本次启动不提供服务，已立即退出以免妨碍替换程序";
        if (install && same_data_dir(install->data_dir, data_dir)) {
            return end(LogLevel::WARN, left + "；安装结束后由更新自动启动：" + lock_text, 0);
        }
        return end(LogLevel::WARN, left + "，请在安装结束后重新启动：" + lock_text, 1);
    }
    const std::string waiting = "程序正在安装更新，本次启动不提供服务，等待安装结束：" + lock_text;
    out_line(waiting);
    log_message(LogLevel::WARN, waiting);
    const InstallEnd ended = wait_for_install_end(program, kInstallEndWait, data_dir);
    if (!ended.ended) return end(LogLevel::WARN, "程序仍在安装更新，本次启动已退出，请稍后再启动", 1);
    InstanceLock probe;
    if (probe.acquire(data_dir)) {
        return end(LogLevel::WARN, "更新安装已结束，本数据目录无服务在运行，本次启动已退出，请重新启动", 1);
    }
    if (!ended.record) return end(LogLevel::INFO, "更新安装已结束，本数据目录已有服务在运行，本次启动已退出", 0);
    if (install_went_in(*ended.record, program)) {
        return end(LogLevel::INFO, "更新安装已结束，新版本 " + ended.record->version + " 由更新自动启动，本次启动已退出", 0);
    }
    return end(LogLevel::WARN,
               "更新安装已结束，但新版本 " + ended.record->version + " 未能安装，由更新重新启动的仍是原程序，本次启动已退出",
               0);
}

// The last line of the script's log, or empty.
std::string last_log_line(const std::filesystem::path& log) {
    const platform::WholeFileRead read = platform::read_whole_file(log, 1024 * 1024);
    std::string_view text = read.bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t start = text.find_last_of('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// This program was started by the replacement script: when the installation did not go
// in, the log says so, with the script's reason. The record in the data folder is this
// installation's own; one written by an earlier version is only beside the program.
void report_install_outcome(const std::filesystem::path& program, const std::filesystem::path& data_dir) {
    std::optional<InstallRecord> record = read_install_record(data_install_lock_path(data_dir));
    if (!record) record = read_install_record(update_lock_path(program));
    if (!record || install_went_in(*record, program)) return;
    std::string text = "更新 " + record->version + " 未能安装，已重新启动原程序（版本 " + std::string(kProductVersion) + "）";
    if (const std::string reason = last_log_line(record->log); !reason.empty()) text += "：" + reason;
    log_message(LogLevel::WARN, text);
}

void print_banner(const RunSettings& s, LogLevel level, const std::string& warning) {
    out_line(std::string(kProductName) + " " + std::string(kProductVersion) + " (" + std::string(platform::kPlatformName) +
             (s.network_mode ? " / 网络版" : " / 单机版") + ")");
    out_line("配置:     " + path_to_utf8(s.config_path) + (s.config_loaded ? "（已加载）" : "（未找到，使用内置默认）"));
    out_line("数据目录: " + path_to_utf8(s.data_dir));
    out_line("数据库:   " + path_to_utf8(s.database_path));
    out_line("日志:     " + path_to_utf8(s.log_dir) + " 级别 " + std::string(log_level_name(level)));
    out_line("监听:     " + listen_text(s, "127.0.0.1:自动端口"));
    if (!warning.empty()) out_line("警告: " + warning);
}

// The database-file checks of the one-shot commands, made before anything could create
// the file. Returns whether the database file exists.
bool check_database_presence(const CliOptions& o, const RunSettings& s) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(s.database_path, ec);
    if (exists) return true;
    if (o.backup || o.backup_daily) throw AppError("NOT_FOUND", "数据库不存在，无法备份：" + path_to_utf8(s.database_path));
    if (o.partner_preview) throw AppError("NOT_FOUND", "数据库不存在，无法预览：" + path_to_utf8(s.database_path));
    return false;
}

void wait_for_stop(const RunningServer& running) {
    while (!process_stopping() && running.http_server_running()) std::this_thread::sleep_for(kStopPollInterval);
}

// Everything from parsing to stopping. Objects built here are destroyed (the lock
// released) before run_server reports an escaping exception and closes the log.
int run(int argc, char** argv) {
    const CliOptions options = parse_args(argc, argv);
    if (options.help) {
        std::cout << usage_text(argc > 0 && argv[0] != nullptr ? argv[0] : "");
        std::cout.flush();
        return 0;
    }

    // A one-shot command ends through the stop request from its first moment on: a stop
    // before it began refuses it, one during a backup interrupts the backup, and either
    // way the command fails with its message instead of dying of the signal.
    if (is_one_shot(options)) platform::install_stop_handler(handle_stop_signal);

    const RunSettings s = settle_run_settings(options);
    create_data_dir(s.data_dir);
    const LogLevel level = parse_log_level(s.log_level, LogLevel::INFO);
    init_logger({.dir = s.log_dir, .level = static_cast<int>(level)});
    log_message(LogLevel::INFO, "启动 版本=" + std::string(kProductVersion) + " 模式=" +
                                    (s.network_mode ? "server" : "local") + " 数据目录=" + path_to_utf8(s.data_dir) +
                                    " 监听=" + listen_text(s, "127.0.0.1:自动"));

    std::string warning;
    if (const std::string service = cloud_sync_service(s.data_dir); !service.empty()) {
        warning = cloud_sync_warning(service);
        log_message(LogLevel::WARN, warning);
    }

    const bool restore_requested = !options.restore.empty();
    InstanceLock lock;
    if (restore_requested || !is_one_shot(options)) {
        const std::chrono::seconds wait = restore_requested ? std::chrono::seconds(0) : update_restart_lock_wait();
        bool waited = false;
        const bool held = lock.acquire_within(s.data_dir, wait, [&] {
            waited = true;
            const std::string text = "更新后重启：数据目录仍被旧进程占用" +
                                     (lock.holder_pid.empty() ? std::string() : "（PID " + lock.holder_pid + "）") +
                                     "，等待其退出，最长 " + std::to_string(wait.count()) + " 秒";
            out_line(text);
            log_message(LogLevel::INFO, text);
        });
        if (!held) return report_lock_busy(lock, restore_requested);
        if (waited) log_message(LogLevel::INFO, "更新后重启：旧进程已退出，继续启动");
    }

    std::vector<std::string> leftover_lines;
    if (!restore_requested && !is_one_shot(options)) {
        // Started by the replacement script, this program holds the data directory now
        // and lets go of the installation's lock it was handed (update_files.h).
        const std::filesystem::path& program = platform::started_program().path;
        if (platform::env_nonempty(platform::kHandedLockVariable)) report_install_outcome(program, s.data_dir);
        platform::release_handed_lock();
        // An installation that restarts this data folder is found by its lock here, whatever
        // became of the one beside the program.
        DataFolderInstall here = install_of_data_folder(s.data_dir);
        if (here.under_way) {
            lock.release();
            if (!here.record) {
                here.record.emplace();
                here.record->data_dir = s.data_dir;
            }
            return end_for_install(program, s.data_dir, here.record, data_install_lock_path(s.data_dir));
        }
        UpdateLeftovers leftovers = tidy_update_leftovers(program);
        if (leftovers.install_under_way) {
            lock.release();
            return end_for_install(program, s.data_dir, leftovers.install, update_lock_path(program));
        }
        leftover_lines = std::move(leftovers.lines);
    }

    print_banner(s, level, warning);
    for (const std::string& line : leftover_lines) out_line(line);

    // Declared after the lock: whichever way run() leaves, the HTTP server, the services
    // and the database are gone before the lock is released.
    RunningServer running(s);
    if (restore_requested) {
        if (options.backup || options.backup_daily) {
            throw AppError("BAD_ARGUMENT", "--backup / --backup-daily 与 --restore 不能同时使用");
        }
        // A stop request lets the restore finish or cancel itself (stop_signal.h).
        platform::install_stop_handler(handle_stop_signal);
        running.restore_from_command_line(options);
        return 0;
    }

    if (restore_request_present(s.data_dir)) platform::install_stop_handler(handle_stop_signal);
    running.apply_staged_web_restore(!is_one_shot(options));
    if (process_stopping()) {
        log_message(LogLevel::INFO, "退出");
        if (is_one_shot(options)) refuse_if_stopped();
        return 0;
    }
    const bool database_existed = check_database_presence(options, s);
    running.open_database(!is_one_shot(options));

    if (options.backup || options.partner_preview || options.backup_daily) {
        refuse_if_stopped();
        if (options.backup) {
            running.run_manual_backup();
        } else if (options.partner_preview) {
            running.run_partner_preview(options);
        } else {
            running.run_daily_backup();
        }
        return 0;
    }

    running.migrate_database(database_existed);
    running.build_services();

    if (!options.set_password.empty()) {
        const auto password = platform::env_nonempty("VANTRI_PASSWORD");
        if (!password) throw AppError("BAD_ARGUMENT", "请通过环境变量 VANTRI_PASSWORD 提供新口令");
        refuse_if_stopped();
        running.set_user_password(options.set_password, *password);
        return 0;
    }

    running.remove_abandoned_state_temporaries();
    running.start_daily_backup_scheduler();
    platform::install_stop_handler(handle_stop_signal);
    running.start_http_server(warning, argc, argv);
    wait_for_stop(running);
    running.stop_http_server();
    running.stop_daily_backup_scheduler();
    log_message(LogLevel::INFO, "退出");
    return 0;
}

}  // namespace

int run_server(int argc, char** argv) {
    platform::started_program();
    platform::detach_console_if_asked();
    platform::use_utf8_console();
    platform::keep_freed_memory_for_reuse();
    platform::ignore_broken_pipe();
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        const auto full = disk_full_of(e);
        const std::string message = std::string("启动失败: ") + (full ? full->what() : e.what());
        log_error(message);
        std::cerr << message << std::endl;
    }
    close_logger();
    return status;
}

}  // namespace vantri
