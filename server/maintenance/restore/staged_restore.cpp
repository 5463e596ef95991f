#include "maintenance/restore/staged_restore.h"

#include "core/app_error.h"
#include "core/data_dir.h"
#include "core/disk_full.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/state_file.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/env.h"
#include "maintenance/restore/confirmation_reading.h"
#include "maintenance/restore/restore.h"
#include "maintenance/restore/restore_ledger.h"
#include "platform/file_identity.h"

#include <exception>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// Records in the ledger the restore `result` tells of, which a confirmation sent again is
// then answered from; false with `result.unledgered` set when it cannot be written.
bool record_in_ledger(const fs::path& data_dir, RestoreResult& result, const std::string& origin) {
    const CarriedOutRestore done{result.client_request_id, result.request_id,    result.file,
                                 result.at,                result.ok,            result.error_code,
                                 result.error_message,     origin,               result.safety_backup};
    std::string error;
    if (record_carried_out_restore(data_dir, done, error)) return true;
    result.unledgered = error;
    log_error("恢复记录写入失败：" + error + "；恢复请求已保留，下次启动时再记录");
    return false;
}

// Removes the request carried out; a file that stays is said (the ledger keeps the next
// start from carrying it out again).
void remove_carried_out_request(const fs::path& data_dir) {
    const fs::path file = restore_request_path(data_dir);
    std::error_code ec;
    if (fs::remove(file, ec) || !ec) return;
    log_error("无法删除已执行的恢复请求 " + path_to_utf8(file) + "：" + file_error_reason(ec) +
              "；下次启动时将据恢复记录不再执行，请删除该文件");
}

// The result a request carried out before is answered with: that restore's outcome.
RestoreResult earlier_result(const CarriedOutRestore& done, const RestoreRequest& request) {
    RestoreResult r;
    r.ran = true;
    r.ok = done.ok;
    r.file = done.backup;
    r.at = done.restored_at;
    r.safety_backup = done.safety_backup;
    r.error_code = done.error_code;
    r.error_message = done.error_message;
    r.requested_at = request.requested_at;
    r.request_id = request.id;
    r.client_request_id = request.client_request_id;
    if (done.uncertain) {
        r.carried_out_before = "该恢复请求已不再待执行：" + unplaced_restore_words(done) +
                               "，其结果无法确认，请在操作日志中核对；本次未再次执行";
        return r;
    }
    r.carried_out_before = "该恢复请求已于 " + done.restored_at + " 执行（备份 " + done.backup + "，" +
                           (done.ok ? "已恢复" : "恢复失败：" + done.error_message) + "），本次未再次执行";
    return r;
}

// Whether `dir` is the folder `backups_dir`, however either is written: the same folder on
// the disk (through links, in another case, by a short name), or, where either is not there
// to compare, the same path once made absolute and normal.
bool same_folder(const fs::path& dir, const fs::path& backups_dir) {
    const platform::FileIdentity a = platform::file_identity(dir);
    const platform::FileIdentity b = platform::file_identity(backups_dir);
    if (a.file_number != 0 && b.file_number != 0) return a.device == b.device && a.file_number == b.file_number;
    std::error_code first;
    std::error_code second;
    const fs::path normal_dir = fs::weakly_canonical(dir, first).lexically_normal();
    const fs::path normal_backups = fs::weakly_canonical(backups_dir, second).lexically_normal();
    return !first && !second && normal_dir == normal_backups;
}

// The backup a staged request restores: its file, by its name, in this data folder's backups
// folder; nothing when the request's source is not that file (a request copied in from
// another data folder names that folder's backup).
std::optional<fs::path> backup_of_request(const fs::path& backups_dir, const RestoreRequest& request) {
    const fs::path source = path_from_utf8(request.source);
    if (!is_safe_file_name(request.file) || !source.is_absolute() || path_to_utf8(source.filename()) != request.file ||
        !same_folder(source.parent_path(), backups_dir)) {
        return std::nullopt;
    }
    return backups_dir / path_from_utf8(request.file);
}

// The refusal of a request whose backup is not in this data folder's backups folder, once
// the request is set aside.
AppError foreign_request_refusal(const fs::path& data_dir, const fs::path& backups_dir, const RestoreRequest& request) {
    const fs::path file = restore_request_path(data_dir);
    const fs::path moved = set_aside_damaged_file(file, read_small_file(file), "所指的备份不在本数据目录的备份目录中");
    std::string message = "恢复请求所指的备份不在本数据目录的备份目录（" + path_to_utf8(backups_dir) + "）中：" +
                          request.source + "，恢复未执行，数据库未改动";
    if (!moved.empty()) message += "（请求已改名为 " + path_to_utf8(moved.filename()) + "）";
    return AppError("RESTORE_REQUEST_INVALID", message + "；它可能是从其他数据目录复制来的，请在恢复向导中重新选择备份");
}

}  // namespace

std::optional<RestoreResult> apply_pending_web_restore(const fs::path& data_dir, const fs::path& database,
                                                       const fs::path& backups_dir, Env& env,
                                                       const RestoreProgress& progress,
                                                       const PercentProgress& safety_copy_progress) {
    const StagedRequestRead staged = read_staged_request(data_dir);
    if (!staged.found) return std::nullopt;
    const fs::path dir = backups_dir.empty() ? database.parent_path() / "backups" : backups_dir;
    RestoreResult result;
    result.ran = true;
    result.at = local_text(env.now());
    const std::optional<RestoreRequest>& request = staged.request;
    if (request) {
        // Done by a start killed before it removed the request: not done again.
        if (std::optional<RestoreResult> done = read_restore_result(data_dir); done && result_answers(*done, *request)) {
            log_message(LogLevel::INFO, "恢复请求已在上次启动时执行，不再重复：" + request->file);
            if (!record_in_ledger(data_dir, *done, request->origin)) return done;
            remove_carried_out_request(data_dir);
            return done;
        }
        // Carried out by an earlier start that left its request behind, or staged again under a
        // confirmation carried out: not carried out again.
        const RestoreFiles files{data_dir, database, backups_dir};
        if (const auto done = carried_out_request(files.known(), database, *request)) {
            RestoreResult told = earlier_result(*done, *request);
            log_message(LogLevel::WARN, told.carried_out_before + "：" + request->file);
            if (std::string error; !write_restore_result(data_dir, told, error)) {
                log_message(LogLevel::WARN, "恢复结果写入失败：" + error);
            }
            remove_carried_out_request(data_dir);
            return told;
        }
        result.requested_at = request->requested_at;
        result.request_id = request->id;
        result.client_request_id = request->client_request_id;
    }
    // The safety copy made, once it is on the disk; named in the result whatever the outcome.
    std::string safety_copy;
    // Why the ledger could not be owed the replaced journal, when it could not: the database
    // is untouched and the restore is still to do.
    std::string ledger_refusal;
    // The request names another data folder's backup: not this folder's confirmation, kept in
    // no ledger.
    bool foreign = false;
    try {
        if (!request) {
            std::string message = "恢复请求文件无法读取或内容不完整，恢复未执行：" + path_to_utf8(restore_request_path(data_dir));
            if (!staged.set_aside.empty()) message += "（已改名为 " + path_to_utf8(staged.set_aside.filename()) + "）";
            throw AppError("RESTORE_REQUEST_INVALID", message + "；请在恢复向导中重新选择备份");
        }
        result.file = request->file;
        const std::optional<fs::path> backup = backup_of_request(dir, *request);
        if (!backup) {
            foreign = true;
            throw foreign_request_refusal(data_dir, dir, *request);
        }
        const fs::path& source = *backup;
        std::error_code ec;
        const fs::file_status status = env.status(source, ec);
        if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", source, ec);
        if (!fs::exists(status)) {
            throw AppError("RESTORE_SOURCE_MISSING", "待恢复的备份文件已不存在：" + request->file + "，恢复已取消");
        }
        RestoreResume resume;
        resume.earlier_safety_copy = request->safety_backup;
        resume.shown = request->shown;
        resume.confirmation_id = request->client_request_id;
        resume.copy_progress = progress;
        resume.safety_copy_progress = safety_copy_progress;
        resume.before_target_changes = [&](const fs::path& made) {
            const std::string name = path_to_utf8(made.filename());
            safety_copy = name;
            // Recorded first: a start that carries the restore out later uses the same copy.
            if (request->safety_backup != name) {
                RestoreRequest recorded = *request;
                recorded.safety_backup = name;
                std::string error;
                if (!write_restore_request(data_dir, recorded, error)) {
                    throw AppError("RESTORE_FAILED", "无法记录恢复前备份：" + error);
                }
            }
            if (made.empty()) return;
            try {
                owe_journal_carry(data_dir, {path_to_utf8(made), request->file, result.at});
            } catch (const AppError& e) {
                ledger_refusal = e.what();
                throw;
            }
        };
        const RestoreOutcome outcome =
            restore_database(source, database, request->actor, request->origin, backups_dir, env, resume);
        result.ok = true;
        result.schema_version = outcome.schema_version;
        result.safety_backup = path_to_utf8(outcome.safety_backup.filename());
        result.flush_error = outcome.flush_error;
        result.audit_error = outcome.audit_error;
        log_message(LogLevel::INFO,
                    "网页向导恢复完成：" + request->file + " schema=v" + std::to_string(outcome.schema_version));
    } catch (const AppError& e) {
        result.error_code = e.code;
        result.error_message = e.what();
    } catch (const std::exception& e) {
        const auto full = disk_full_of(e);
        result.error_code = full ? full->code : "RESTORE_FAILED";
        result.error_message = full ? full->what() : e.what();
    }
    // Nothing changed and the ledger will not take the restore: it stays staged, unanswered,
    // for a start that can record it.
    if (!ledger_refusal.empty()) {
        result.error_code = "RESTORE_LEDGER_UNWRITABLE";
        result.error_message = "恢复未执行，数据库未改动：" + ledger_refusal;
        result.safety_backup = safety_copy;
        log_error("网页向导恢复未执行：" + result.error_message + "；恢复请求已保留，下次启动时再执行");
        return result;
    }
    if (!result.ok) {
        result.safety_backup = safety_copy;
        log_error("网页向导恢复失败：" + result.error_message);
    }
    if (result.error_code == "RESTORE_INTERRUPTED") return result;
    // The result goes to the disk before the request goes: a kill in between leaves both,
    // and the next start sees from the result that the request was carried out. A result
    // that cannot be written keeps the request: the restore is carried out (again) by a
    // start that can tell its outcome.
    if (std::string error; !write_restore_result(data_dir, result, error)) {
        result.unrecorded = error;
        log_error("恢复结果写入失败：" + error + "；恢复请求已保留，下次启动时再执行");
        return result;
    }
    if (request && !foreign && !record_in_ledger(data_dir, result, request->origin)) return result;
    remove_carried_out_request(data_dir);
    return result;
}

void refuse_if_restore_staged(const fs::path& data_dir) {
    if (!restore_request_present(data_dir)) return;
    const fs::path file = restore_request_path(data_dir);
    std::string staged = "网页向导已安排的恢复";
    if (const std::optional<RestoreRequest> request = peek_restore_request(data_dir)) {
        staged += "（备份 " + request->file + "，" + request->requested_at + " 安排）";
    }
    throw AppError("RESTORE_STAGED", "恢复未执行，数据库未改动：" + staged +
                                         "尚未执行，下次启动时将执行并覆盖本次恢复。请先启动程序完成该恢复，或删除 " +
                                         path_to_utf8(file) + " 取消它，再重试");
}

}  // namespace vantri
