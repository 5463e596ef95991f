// config.toml: the server's optional settings in a small, strict subset of TOML. Five
// fixed sections, one "key = value" per line, three value types (double-quoted string,
// integer, true/false), "#" comments. Every key is checked as it is read and the first
// problem stops with AppError "INVALID_CONFIG" naming the file and the line. Every field
// of AppConfig is optional: the start-up code applies the precedence
// command line > environment > file > built-in default.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vantri {

struct AppConfig {
    std::optional<std::string> server_listen;
    std::optional<int> server_port;
    std::optional<std::string> storage_data_dir;
    std::optional<std::string> storage_backup_dir;
    std::optional<std::string> log_level;  // lower-cased
    std::optional<std::string> log_dir;
    std::optional<std::string> sales_credit_limit_mode;  // lower-cased
    std::optional<std::string> update_manifest_file;
    std::optional<std::string> update_manifest_url;
    std::optional<std::string> update_channel;  // lower-cased
    std::optional<std::string> update_min_supported_version;
    std::optional<int> update_rollout_percent;
    std::optional<std::string> update_public_key_file;
    std::optional<std::string> update_verifier_python;
    std::optional<std::string> update_verifier_script;
    std::optional<bool> update_auto_check;
    std::optional<bool> update_prefetch;
};

// Where a value was read; every error names it.
struct ConfigPosition {
    const std::filesystem::path& file;
    int line;
};

// Reads an existing file. AppError "NOT_FOUND" when it cannot be read, "INVALID_CONFIG"
// for the first bad line.
AppConfig load_config(const std::filesystem::path& file);

// Checks and stores one key of a section; seen holds the full keys read so far.
void apply_config_key(AppConfig& config, std::string_view section, std::string_view key, std::string_view raw,
                      const ConfigPosition& at, std::set<std::string, std::less<>>& seen);

std::string parse_config_string(std::string_view raw, const ConfigPosition& at);
long long parse_config_int(std::string_view raw, const ConfigPosition& at);
bool parse_config_bool(std::string_view raw, const ConfigPosition& at);

// Throws AppError "INVALID_CONFIG": the path, " 第 ", the line, " 行：", the reason.
[[noreturn]] void config_error(const ConfigPosition& at, std::string_view reason);

}  // namespace vantri
