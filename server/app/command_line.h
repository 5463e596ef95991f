// The command line of vantri-server: long options only (and "-h"). parse_args checks
// what can be checked without touching the file system and answers "--version" on the
// spot; what the options mean for the run is decided by the start-up code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

// Empty texts and paths mean "not given".
struct CliOptions {
    bool server = false;
    std::optional<int> port;
    std::string listen;
    std::filesystem::path data;
    std::filesystem::path config;
    bool backup = false;
    bool backup_daily = false;
    std::filesystem::path restore;
    std::string set_password;  // a user name
    bool partner_preview = false;
    std::string partner_preview_format = "text";
    bool help = false;
};

// Throws AppError "BAD_ARGUMENT" on the first bad argument. "--version" writes the
// version to standard output and ends the process with status 0.
CliOptions parse_args(int argc, char** argv);

// The text "--help" prints, with the program name as passed to the process.
std::string usage_text(std::string_view program);

}  // namespace vantri
