// The two files through which the web wizard's restore crosses a restart, both in the
// data directory: ".restore-request.json", staged by the wizard and applied (then
// deleted) by the next start, and ".restore-result.json", which that start leaves for the
// wizard to show until an administrator clears it. Written as state files (see
// state_file.h). Reading a member of the wrong JSON type raises the JSON library's error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantri {

struct RestoreRequest {
    std::string file;    // the backup's file name as the client sent it
    std::string source;  // the backup's absolute path
    std::string actor;
    std::string origin = "网页向导";
    std::string requested_at;
};

struct RestoreResult {
    bool ran = false;
    bool ok = false;
    std::string file;
    std::string at;
    int schema_version = 0;
    std::string safety_backup;  // file name only
    std::string error_code;
    std::string error_message;
};

std::filesystem::path restore_request_path(const std::filesystem::path& data_dir);
std::filesystem::path restore_result_path(const std::filesystem::path& data_dir);

// False with `error` set when the file could not be written.
bool write_restore_request(const std::filesystem::path& data_dir, const RestoreRequest& request, std::string& error);
// Nothing unless the file holds an object whose "file" and "source" are both non-empty.
std::optional<RestoreRequest> read_restore_request(const std::filesystem::path& data_dir);

// A failure is logged at WARN ("恢复结果写入失败：…").
void write_restore_result(const std::filesystem::path& data_dir, const RestoreResult& result);
std::optional<RestoreResult> read_restore_result(const std::filesystem::path& data_dir);
// Errors, a missing file included, are ignored.
void clear_restore_result(const std::filesystem::path& data_dir);

}  // namespace vantri
