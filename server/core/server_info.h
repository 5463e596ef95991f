// ServerInfo: the facts of one run of the server (mode, paths, update settings, the
// argument list), built once at start-up and handed by value to the HTTP server, which
// reports them. A plain value type.
#pragma once

#include <string>
#include <vector>

namespace vantri {

struct ServerInfo {
    std::string mode;  // "server" (network mode) or "local" (standalone mode)
    std::string product_name;
    std::string version;
    std::string data_dir_warning;  // the cloud-folder warning, or empty
    std::string data_dir;
    std::string database_path;
    std::string listen;  // network mode: the address alone; standalone mode: empty
    std::string backup_dir;
    bool backup_dir_is_custom = false;
    std::string update_manifest_file;
    std::string update_manifest_url;
    std::string update_channel = "stable";
    std::string min_supported_version;
    int rollout_percent = 100;
    std::string update_public_key_file;
    std::string update_verifier_python = "python3";
    std::string update_verifier_script;
    bool update_auto_check = true;
    bool update_prefetch = true;
    bool desktop_window = false;  // started by the desktop window (core/desktop_window.h)
    std::vector<std::string> args;  // the whole argument vector, program name first
};

}  // namespace vantri
