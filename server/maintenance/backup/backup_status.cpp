/*
 * Keeps what is known about a directory's backups in two small JSON files, one for the last
 * success and failure, one for the last skipped daily run. Recording a result is a read, a change
 * of one half and a write of the whole object, so two recordings must not overlap. The skip note
 * has its own file and needs no read. backup_summary joins both files with a count taken from the
 * directory itself.
 */
#include "maintenance/backup/backup_status.h"

#include "core/db/migrate.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "core/state_file.h"

#include <nlohmann/json.hpp>


namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kStatusFile = "backup-status.json";
const char* const kSkipFile = "backup-skipped.json";

// Fills the status from the parsed object; a member of the wrong type throws.
void read_members(const json& root, BackupStatus& s) {
    // write_backup_status stores null for "none recorded"; null is no object, so the flat form is
    // tried next. Without a "last_result" that lookup yields "" and the fields stay empty.
    if (const auto it = root.find("last_success"); it != root.end() && it->is_object()) {
        // A success object without "at" throws, while a missing "file" or "bytes" falls back to
        // its default.
        s.last_success_at = it->at("at").get<std::string>();
        s.last_success_file = it->value("file", std::string());
        s.last_success_bytes = it->value("bytes", std::uint64_t{0});
    } else if (root.value("last_result", std::string()) == "ok") {
        s.last_success_at = root.value("last_at", std::string());
        // The flat form holds a path, of which only the last part is kept: "backups/app-x.db"
        // becomes "app-x.db".
        s.last_success_file = path_to_utf8(path_from_utf8(root.value("last_path", std::string())).filename());
        s.last_success_bytes = root.value("last_bytes", std::uint64_t{0});
    }
    if (const auto it = root.find("last_failure"); it != root.end() && it->is_object()) {
        s.last_failure_at = it->value("at", std::string());
        s.last_failure_reason = it->value("reason", std::string());
    } else if (root.value("last_result", std::string()) == "failed") {
        s.last_failure_at = root.value("last_at", std::string());
        s.last_failure_reason = root.value("last_message", std::string());
    }
    s.schema_version = root.value("schema_version", std::int32_t{0});
}

}  // namespace

fs::path backup_status_path(const fs::path& backup_dir) { return backup_dir / kStatusFile; }

BackupStatus read_backup_status(const fs::path& backup_dir) {
    BackupStatus status;
    // The lambda fills status in place, so a throw halfway through read_members leaves it partly
    // set. That is why the return below hands out a fresh BackupStatus unless the read succeeded.
    const StateFileRead read = read_state_file(backup_status_path(backup_dir), [&](const json& root) {
        read_members(root, status);
        return true;
    });
    return read.read ? status : BackupStatus{};
}

namespace {

// Writes one of the directory's state files; the reason it could not, logged at WARN.
std::string write_backup_state(const fs::path& backup_dir, const fs::path& file, const json& root) {
    std::error_code ec;
    // A directory that already exists is no error here, so this can run before every write.
    fs::create_directories(backup_dir, ec);
    if (ec) return "无法创建备份目录 " + path_to_utf8(backup_dir) + "：" + file_error_reason(ec);
    std::string error;
    if (write_state_file(file, root, error)) return {};
    log_message(LogLevel::WARN, "备份状态写入失败：" + error);
    return error;
}

}  // namespace

std::string write_backup_status(const fs::path& backup_dir, const BackupStatus& s) {
    json root = json::object();
    // The time alone decides: with an empty last_failure_at the object becomes null and a reason
    // left in the struct is not stored. last_success follows the same rule.
    root["last_failure"] = s.last_failure_at.empty()
                               ? json(nullptr)
                               : json{{"at", s.last_failure_at}, {"reason", s.last_failure_reason}};
    root["last_success"] = s.last_success_at.empty() ? json(nullptr)
                                                      : json{{"at", s.last_success_at},
                                                             {"bytes", s.last_success_bytes},
                                                             {"file", s.last_success_file}};
    root["schema_version"] = s.schema_version;
    // For people reading the file; read_members does not take it back.
    root["updated_at"] = now_text();
    return write_backup_state(backup_dir, backup_status_path(backup_dir), root);
}

fs::path backup_skip_path(const fs::path& backup_dir) { return backup_dir / kSkipFile; }

std::string record_daily_skip(const fs::path& backup_dir, const std::string& at, const std::string& reason) {
    return write_backup_state(backup_dir, backup_skip_path(backup_dir), json{{"at", at}, {"reason", reason}});
}

std::string record_backup_success(const fs::path& backup_dir, const BackupResult& backup, int source_version) {
    // If the stored status cannot be read, this starts from an empty one, and the earlier failure
    // is then written as null.
    BackupStatus s = read_backup_status(backup_dir);
    s.last_success_at = now_text();
    s.last_success_file = path_to_utf8(backup.path.filename());
    s.last_success_bytes = backup.bytes;
    s.schema_version = source_version;
    return write_backup_status(backup_dir, s);
}

std::string record_failure_status(const fs::path& backup_dir, const std::string& reason) {
    BackupStatus s = read_backup_status(backup_dir);
    s.last_failure_at = now_text();
    s.last_failure_reason = reason;
    // No source version is passed in for a failure, so the number noted is the one this program
    // would migrate to.
    s.schema_version = latest_schema_version();
    return write_backup_status(backup_dir, s);
}

BackupStatus backup_summary(const fs::path& backup_dir) {
    BackupStatus status = read_backup_status(backup_dir);
    std::string skip_at;
    std::string skip_reason;
    // Both keys are required. The values go into locals first and move to the status only after a
    // complete read, so a note with "at" but no "reason" leaves both skip fields empty.
    const StateFileRead skip = read_state_file(backup_skip_path(backup_dir), [&](const json& root) {
        skip_at = root.at("at").get<std::string>();
        skip_reason = root.at("reason").get<std::string>();
        return true;
    });
    if (skip.read) {
        status.last_skip_at = std::move(skip_at);
        status.last_skip_reason = std::move(skip_reason);
    }
    std::error_code ec;
    // A directory not created yet gives a count of 0; without this test the iterator below would
    // throw.
    if (!fs::is_directory(backup_dir, ec)) return status;
    for (const auto& entry : fs::directory_iterator(backup_dir)) {
        std::error_code entry_error;
        // Only the last extension counts: "app-x.db" is counted, "app-x.db.4711-3.partial" is not.
        // An entry that vanishes during the walk reports false and is passed over.
        if (entry.is_regular_file(entry_error) && entry.path().extension() == ".db") ++status.file_count;
    }
    return status;
}

}  // namespace vantri
