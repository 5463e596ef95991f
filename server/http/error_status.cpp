#include "http/error_status.h"

#include "core/db/sql_exec.h"
#include "core/disk_full.h"

namespace vantri {

namespace {

struct CodeStatus {
    std::string_view code;
    int status;
    std::string_view path = {};  // not empty: the status on this route only
};

constexpr CodeStatus kStatuses[] = {
    // A wrong name or password at sign-in; a wrong old password is a mistake in the form.
    {"INVALID_CREDENTIALS", 401, "/api/login"},
    {"LOGIN_BUSY", 503, "/api/login"},
    // A manual backup that fails outright; a failed backup before an import stops the import.
    {"BACKUP_FAILED", 500, "/api/backup"},
    {"DB_CORRUPT", 503, "/api/backup"},
    {"UNAUTHORIZED", 401},
    {"REMEMBER_TOKEN_INVALID", 401},
    {"FORBIDDEN", 403},
    {"CSRF_INVALID", 403},
    {"MUST_CHANGE_PASSWORD", 403},
    {"LOCAL_PASSWORD_REQUIRED", 403},
    {"USER_DISABLED", 403},
    {"NOT_FOUND", 404},
    {"VERSION_CONFLICT", 409},
    {"LOCAL_PASSWORD_ALREADY_SET", 409},
    {"NO_UPDATE_AVAILABLE", 409},
    {"UPDATE_BUSY", 409},
    {"UPDATE_NOT_DOWNLOADING", 409},
    {"BACKUP_BUSY", 409},
    {"IMPORT_BUSY", 409},
    // What an import row relied on was changed by another user after the checks.
    {"IMPORT_CHANGED", 409},
    {"MAINTENANCE_BUSY", 409},
    {"REQUEST_DONE_UNANSWERED", 409},
    {"REQUEST_RECORD_GONE", 409},
    // A cost difference already in an open draft; one that changed since it was drafted.
    {"COST_DIFFERENCE_DRAFTED", 409},
    {"COST_DIFFERENCE_CHANGED", 409},
    {"LENGTH_REQUIRED", 411},
    {"PAYLOAD_TOO_LARGE", 413},
    {"API_VERSION_UNSUPPORTED", 426},
    {"ACCOUNT_LOCKED", 429},
    {"TOO_MANY_ATTEMPTS", 429},
    {"BIND_FAILED", 500},
    {"INTERNAL", 500},
    {"DB_CORRUPT", 500},
    {"EXPORT_FAILED", 500},
    {"RESTORE_REQUEST_FAILED", 500},
    {"MAINTENANCE_MODE", 503},
    {kDatabaseBusyCode, 503},
    {"BACKUP_INTERRUPTED", 503},
    {"SERVER_STOPPING", 503},
    {"NO_WEB_ASSET", 503},
    {kDiskFullCode, 507},
};

}  // namespace

int status_for_code(std::string_view code, std::string_view path) {
    for (const CodeStatus& row : kStatuses) {
        if (row.code == code && (row.path.empty() || row.path == path)) return row.status;
    }
    if (code.starts_with("DUPLICATE")) return 409;
    return 400;
}

}  // namespace vantri
