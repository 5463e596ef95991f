/*
 * Turns restore requests and restore results into JSON and back, with one state file for each in
 * the data directory. The writers build an object and pass it to write_state_file. Reading a
 * request for processing goes through read_state_file, while peeking parses the bytes directly and
 * leaves the file in place; both use request_members, so they accept the same contents.
 * result_answers links the two files by deciding whether a stored result belongs to a given
 * request.
 */
#include "maintenance/restore/restore_request.h"

#include "core/state_file.h"

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

fs::path restore_request_path(const fs::path& data_dir) { return data_dir / ".restore-request.json"; }

fs::path restore_result_path(const fs::path& data_dir) { return data_dir / ".restore-result.json"; }

bool write_restore_request(const fs::path& data_dir, const RestoreRequest& r, std::string& error) {
    json value{{"file", r.file},
               {"source", r.source},
               {"actor", r.actor},
               {"origin", r.origin},
               {"requested_at", r.requested_at}};
    // Tests the optional, not the text: an engaged but empty name is still written and reads back
    // as set, so it stays distinct from no name at all.
    if (r.safety_backup) value["safety_backup"] = *r.safety_backup;
    if (!r.id.empty()) value["id"] = r.id;
    if (!r.client_request_id.empty()) value["client_request_id"] = r.client_request_id;
    if (r.shown) {
        json shown{{"schema_version", r.shown->schema_version}};
        // The digest replaces size and time: with digest "ab12" only it and the schema version are
        // stored, and bytes and modified_at read back as 0 and empty.
        if (!r.shown->digest.empty()) {
            shown["digest"] = r.shown->digest;
        } else {
            shown["bytes"] = r.shown->bytes;
            shown["modified_at"] = r.shown->modified_at;
        }
        value["shown"] = shown;
    }
    return write_state_file(restore_request_path(data_dir), value, error);
}

namespace {

// The request's members; false when it names no backup.
bool request_members(const json& value, RestoreRequest& r) {
    // value() supplies the default only for a missing member; one of another type, such as "file":
    // 5, throws, so callers must expect a json::exception.
    r.file = value.value("file", std::string());
    r.source = value.value("source", std::string());
    r.actor = value.value("actor", std::string());
    r.origin = value.value("origin", std::string("网页向导"));
    r.requested_at = value.value("requested_at", std::string());
    if (value.contains("safety_backup")) r.safety_backup = value.at("safety_backup").get<std::string>();
    r.id = value.value("id", std::string());
    r.client_request_id = value.value("client_request_id", std::string());
    if (value.contains("shown")) {
        const json& shown = value.at("shown");
        // at() makes schema_version mandatory once "shown" exists, and bytes and modified_at too
        // when there is no digest; a missing one throws instead of passing as zero.
        ShownBackup seen{shown.at("schema_version").get<int>(), shown.value("digest", std::string()), 0, {}};
        if (seen.digest.empty()) {
            seen.bytes = shown.at("bytes").get<std::int64_t>();
            seen.modified_at = shown.at("modified_at").get<std::string>();
        }
        r.shown = seen;
    }
    // By now r is already filled in, so a caller must discard it on false.
    return !r.file.empty() && !r.source.empty();
}

}  // namespace

StagedRequestRead read_staged_request(const fs::path& data_dir) {
    StagedRequestRead staged;
    RestoreRequest r;
    const StateFileRead read =
        read_state_file(restore_request_path(data_dir), [&](const json& value) { return request_members(value, r); });
    staged.found = read.found;
    staged.set_aside = read.set_aside;
    // r may be half filled if the callback threw or returned false, so it is copied only after a
    // successful read.
    if (read.read) staged.request = r;
    return staged;
}

std::optional<RestoreRequest> peek_restore_request(const fs::path& data_dir) {
    const SmallFileRead read = read_small_file(restore_request_path(data_dir));
    if (!read.read) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which the object test below
    // rejects.
    const json value = json::parse(read.bytes, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    RestoreRequest r;
    try {
        if (request_members(value, r)) return r;
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

bool restore_request_present(const fs::path& data_dir) {
    std::error_code ec;
    // Only a definite not_found counts as absent: a dangling link, or a status that cannot be
    // determined, reports true.
    return fs::symlink_status(restore_request_path(data_dir), ec).type() != fs::file_type::not_found;
}

std::optional<RestoreRequest> read_restore_request(const fs::path& data_dir) {
    return read_staged_request(data_dir).request;
}

bool write_restore_result(const fs::path& data_dir, const RestoreResult& r, std::string& error) {
    const json value{{"ran", r.ran},
                     {"ok", r.ok},
                     {"file", r.file},
                     {"at", r.at},
                     {"schema_version", r.schema_version},
                     {"safety_backup", r.safety_backup},
                     {"error_code", r.error_code},
                     {"error_message", r.error_message},
                     {"requested_at", r.requested_at},
                     {"request_id", r.request_id},
                     {"client_request_id", r.client_request_id},
                     {"flush_error", r.flush_error},
                     {"audit_error", r.audit_error}};
    return write_state_file(restore_result_path(data_dir), value, error);
}

std::optional<RestoreResult> read_restore_result(const fs::path& data_dir) {
    RestoreResult r;
    const StateFileRead read = read_state_file(restore_result_path(data_dir), [&](const json& value) {
        r.ran = value.value("ran", false);
        r.ok = value.value("ok", false);
        r.file = value.value("file", std::string());
        r.at = value.value("at", std::string());
        r.schema_version = value.value("schema_version", 0);
        r.safety_backup = value.value("safety_backup", std::string());
        r.error_code = value.value("error_code", std::string());
        r.error_message = value.value("error_message", std::string());
        r.requested_at = value.value("requested_at", std::string());
        r.request_id = value.value("request_id", std::string());
        r.client_request_id = value.value("client_request_id", std::string());
        r.flush_error = value.value("flush_error", std::string());
        r.audit_error = value.value("audit_error", std::string());
        // Missing members do not reject the file: {} reads as a result with ran false, which
        // result_answers turns down.
        return true;
    });
    if (!read.read) return std::nullopt;
    return r;
}

bool result_answers(const RestoreResult& result, const RestoreRequest& request) {
    if (!result.ran) return false;
    // When the request has an id, it alone decides: a result with the same time and file but
    // another request_id does not match.
    if (!request.id.empty()) return result.request_id == request.id;
    // The empty-time test stops two records that both lack a time from matching on file name
    // alone.
    return !request.requested_at.empty() && result.requested_at == request.requested_at && result.file == request.file;
}

void clear_restore_result(const fs::path& data_dir) {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so a result that cannot be removed
    // simply stays.
    fs::remove(restore_result_path(data_dir), ignored);
}

}  // namespace vantri
