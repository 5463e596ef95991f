/*
 * Settles what one run works with and turns it into the facts the HTTP server reports.
 * settle_run_settings fixes the data directory and configuration file first, because the file may
 * move the data directory; the backup, database and log paths are derived after that.
 * build_server_info later reads the finished settings and fills in defaults for update options
 * that the file leaves out.
 */
#include "app/run_settings.h"

#include "core/app_error.h"
#include "core/data_dir.h"
#include "core/desktop_window.h"
#include "core/text/path_text.h"
#include "core/product.h"
#include "core/backup_dir.h"
#include "platform/environment.h"

#include <charconv>

namespace vantri {

namespace {

// VANTRI_WAL_LIMIT_MB: the log length, in whole megabytes from 1 to 4096, past which the
// write-ahead log is made to start again.
std::int64_t wal_restart_bytes() {
    const auto text = platform::env_nonempty("VANTRI_WAL_LIMIT_MB");
    if (!text) return WalCheckpointer::kDefaultRestartBytes;
    int megabytes = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), megabytes);
    // from_chars stops at the first character that doesn't fit, so "64MB" yields 64 with end at
    // the M and is refused; a number too large for int is refused through ec.
    if (ec != std::errc() || end != text->data() + text->size() || megabytes < 1 || megabytes > 4096) {
        throw AppError("INVALID_CONFIG", "环境变量 VANTRI_WAL_LIMIT_MB 须为 1 到 4096 之间的整数：" + *text);
    }
    // Widened before multiplying: 4096 MB is 4294967296 bytes, more than a 32-bit int holds.
    return std::int64_t{megabytes} * 1024 * 1024;
}

}  // namespace

RunSettings settle_run_settings(const CliOptions& options) {
    RunSettings s;
    s.network_mode = options.server;
    s.data_dir = options.data.empty() ? default_data_dir() : options.data;

    // Stays true for a path given by option or variable, whose absence is an error; a missing
    // config.toml in the data directory just leaves the defaults.
    bool explicit_config = true;
    if (!options.config.empty()) {
        s.config_path = options.config;
    } else if (auto env = platform::env_nonempty("VANTRI_CONFIG")) {
        s.config_path = path_from_utf8(*env);
    } else {
        s.config_path = s.data_dir / "config.toml";
        explicit_config = false;
    }
    std::error_code ec;
    if (std::filesystem::exists(s.config_path, ec)) {
        s.config = load_config(s.config_path);
        s.config_loaded = true;
    } else if (explicit_config) {
        throw AppError("NOT_FOUND", "指定的配置文件不存在：" + path_to_utf8(s.config_path));
    }
    const AppConfig& c = s.config;

    // Only --data outranks the file here. config_path is not worked out again, so a config.toml in
    // the directory named here is not read.
    if (options.data.empty() && c.storage_data_dir) s.data_dir = path_from_utf8(*c.storage_data_dir);
    s.backups_dir = resolve_backup_dir(s.data_dir, c.storage_backup_dir.value_or(""));
    s.database_path = s.data_dir / "app.db";

    s.listen = !options.listen.empty() ? options.listen : c.server_listen.value_or("0.0.0.0");
    s.port = options.port.value_or(c.server_port.value_or(8080));
    if (auto env = platform::env_nonempty("VANTRI_LOG_DIR")) {
        s.log_dir = path_from_utf8(*env);
    } else {
        s.log_dir = c.log_dir ? path_from_utf8(*c.log_dir) : s.data_dir / "logs";
    }
    // There is no command-line source for the level: the variable wins over the file.
    s.log_level = platform::env_nonempty("VANTRI_LOG_LEVEL").value_or(c.log_level.value_or("info"));
    s.credit_limit_mode = c.sales_credit_limit_mode.value_or("warn");
    s.wal_restart_bytes = wal_restart_bytes();
    return s;
}

ServerInfo build_server_info(const RunSettings& s, const std::string& data_dir_warning, int argc, char** argv) {
    const AppConfig& c = s.config;
    ServerInfo info;
    info.mode = s.network_mode ? "server" : "local";
    info.product_name = kProductName;
    info.version = kProductVersion;
    info.data_dir_warning = data_dir_warning;
    info.data_dir = path_to_utf8(s.data_dir);
    info.database_path = path_to_utf8(s.database_path);
    info.listen = s.network_mode ? s.listen : "";
    info.backup_dir = path_to_utf8(s.backups_dir);
    // An empty backup_dir counts as not set, just as settle_run_settings passes "" when the key is
    // missing.
    info.backup_dir_is_custom = c.storage_backup_dir && !c.storage_backup_dir->empty();
    info.update_manifest_file = c.update_manifest_file.value_or("");
    info.update_manifest_url = c.update_manifest_url.value_or("");
    info.update_channel = c.update_channel.value_or("stable");
    info.min_supported_version = c.update_min_supported_version.value_or("");
    info.rollout_percent = c.update_rollout_percent.value_or(100);
    info.update_public_key_file = c.update_public_key_file.value_or("");
    info.update_verifier_python = c.update_verifier_python.value_or("python3");
    info.update_verifier_script = c.update_verifier_script.value_or("");
    info.update_auto_check = c.update_auto_check.value_or(true);
    info.update_prefetch = c.update_prefetch.value_or(true);
    info.desktop_window = platform::env_value(kDesktopWindowVariable) == "1";
    // A null entry becomes an empty string, since a std::string can't be built from null, and
    // later arguments keep their positions.
    for (int i = 0; i < argc; ++i) info.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return info;
}

}  // namespace vantri
