// The two files through which the web wizard's restore crosses a restart, both in the
// data directory: ".restore-request.json", staged by the wizard and applied (then
// deleted) by the next start, and ".restore-result.json", which that start leaves for the
// wizard to show until an administrator clears it. Written and read as state files (see
// core/state_file.h): a file that cannot be read, or holds a member of the wrong JSON type, is
// set aside and read as absent. The start that applies a request records in it the
// safety copy it made ("safety_backup"), before the database changes, so that a start
// after a kill carries the same restore on with the same safety copy. Each request
// carries an id of its own ("id", random); the result records the request it answers
// ("request_id", and "requested_at"), so that a start that finds a request beside its
// result (a kill between writing the one and removing the other) knows it was done, and a
// result is never taken for the answer to a later request. The id the client gave its
// submission ("client_request_id", kept by the page across a retry of the same
// confirmation) is kept in both files beside the server's own, so that a retry of a
// confirmation whose answer was lost is told what became of it instead of staging the
// restore a second time.
#pragma once

#include "maintenance/restore/restore.h"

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
    // The file name of the safety copy an attempt made; empty when it found no database;
    // nothing before an attempt got that far. Not written while absent.
    std::optional<std::string> safety_backup;
    // Random, given by the apply route; empty in a request staged by an older version.
    std::string id;
    // What the apply route's check of the backup found ("shown"), which is what the page
    // showed and the user confirmed: the restore refuses a backup whose content differs
    // from it. Absent in a request staged by an older version.
    std::optional<ShownBackup> shown{};
    // The client's id of the submission that staged it; empty when it sent none (or the
    // request is an older version's). Not written while empty.
    std::string client_request_id{};
};

struct RestoreResult {
    bool ran = false;
    bool ok = false;
    std::string file;
    std::string at;
    int schema_version = 0;
    std::string safety_backup;  // file name only; also on failure, when a safety copy was made
    std::string error_code;
    std::string error_message;
    std::string requested_at;  // the request's
    std::string request_id;    // the request's id, naming the request this answers
    std::string client_request_id;  // the request's client id; empty when it had none
    std::string flush_error;   // the restored database is in place, but not flushed to the disk: why
    std::string audit_error;   // the restore's audit row could not be written: why
    // Not stored: why the result could not be written, when it could not (the request
    // then stays staged and is carried out again).
    std::string unrecorded;
    // Not stored: why the restore ledger could not record the restore once its result was
    // written (the request then stays staged, and the next start records it without
    // carrying it out again).
    std::string unledgered;
    // Not stored: set when the start carried nothing out because the restore ledger says
    // the request was carried out already (its file left behind): what it says, in words.
    std::string carried_out_before;
};

// Whether `result` answers `request` (the restore was carried out): by the request's id,
// or for a request without one by its time and backup.
bool result_answers(const RestoreResult& result, const RestoreRequest& request);

std::filesystem::path restore_request_path(const std::filesystem::path& data_dir);
std::filesystem::path restore_result_path(const std::filesystem::path& data_dir);

// False with `error` set when the file could not be written.
bool write_restore_request(const std::filesystem::path& data_dir, const RestoreRequest& request, std::string& error);

// The staged request: set when the file holds an object whose "file" and "source" are
// both non-empty texts. Any other file found is damaged and set aside.
struct StagedRequestRead {
    bool found = false;
    std::optional<RestoreRequest> request;
    std::filesystem::path set_aside;  // where a damaged request went; empty when it stays
};
StagedRequestRead read_staged_request(const std::filesystem::path& data_dir);
// Whether anything is at the request's path; reads nothing and sets nothing aside.
bool restore_request_present(const std::filesystem::path& data_dir);
std::optional<RestoreRequest> read_restore_request(const std::filesystem::path& data_dir);
// The staged request as it is, for those who only look (a route): a damaged one reads as
// nothing and stays where it is, for the start to deal with.
std::optional<RestoreRequest> peek_restore_request(const std::filesystem::path& data_dir);

// False with `error` set when the file could not be written (the old one, or none, stays).
bool write_restore_result(const std::filesystem::path& data_dir, const RestoreResult& result, std::string& error);
std::optional<RestoreResult> read_restore_result(const std::filesystem::path& data_dir);
// Errors, a missing file included, are ignored.
void clear_restore_result(const std::filesystem::path& data_dir);

}  // namespace vantri
