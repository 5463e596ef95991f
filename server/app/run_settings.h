// The settings of one run, each taken from the first source that has it:
// command line, then environment, then config.toml, then the built-in default.
// settle_run_settings reads the configuration file (when it exists) but creates
// nothing; relative paths stay relative to the working directory, except
// [storage] backup_dir, which is taken against the data directory.
#pragma once

#include "app/command_line.h"
#include "app/config.h"
#include "core/db/wal_checkpointer.h"
#include "core/server_info.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

struct RunSettings {
    bool network_mode = false;
    std::filesystem::path data_dir;
    std::filesystem::path config_path;
    bool config_loaded = false;  // false: the file was not found and defaults apply
    AppConfig config;
    std::filesystem::path backups_dir;
    std::filesystem::path database_path;  // always app.db in the data directory
    std::string listen;                   // used for binding in network mode only
    int port = 8080;                      // used for binding in network mode only
    std::filesystem::path log_dir;
    std::string log_level;  // as given; the logger reads it with INFO as fallback
    std::string credit_limit_mode;
    // The write-ahead log's length that makes it start again (VANTRI_WAL_LIMIT_MB).
    std::int64_t wal_restart_bytes = WalCheckpointer::kDefaultRestartBytes;
};

// Throws AppError "DATA_DIR_UNAVAILABLE" (no --data and no default base directory),
// "NOT_FOUND" (a configuration file named by --config or VANTRI_CONFIG is missing, or a
// file cannot be read) and "INVALID_CONFIG".
RunSettings settle_run_settings(const CliOptions& options);

// The facts of the run that the HTTP server reports.
ServerInfo build_server_info(const RunSettings& settings, const std::string& data_dir_warning, int argc,
                             char** argv);

}  // namespace vantri
