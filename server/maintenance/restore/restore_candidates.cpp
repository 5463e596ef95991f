/*
 * Reads backup files for the restore wizard and turns what it finds, most failures included, into
 * plain result structs. The listing looks at the files lightly (size, time, schema version), while
 * the precheck takes one file through the costly steps: it settles that the file exists, hands it
 * to inspect, and judges the schema version last. These steps fill one shared RestorePrecheck, and
 * a non-empty error_code in it is the signal to stop.
 */
#include "maintenance/restore/restore_candidates.h"

#include "core/app_error.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/restore/backup_content.h"

#include <algorithm>
#include <memory>
#include <exception>

namespace vantri {

namespace fs = std::filesystem;

namespace {

std::int64_t candidate_size_or_zero(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // On an error file_size returns the largest uintmax_t, which the cast would turn into -1, so
    // the error code decides.
    return ec ? 0 : static_cast<std::int64_t>(size);
}

RestoreCandidate describe(const fs::path& file) {
    RestoreCandidate c;
    c.file = path_to_utf8(file.filename());
    c.path = file;
    c.bytes = candidate_size_or_zero(file);
    c.modified_at = file_modified_text(file);
    // A file that cannot be read stays in the list with its reason, so one damaged backup does not
    // hide the others.
    try {
        c.schema_version = backup_schema_version(file);
        c.readable = c.schema_version > 0;
        if (!c.readable) c.error = "无法识别数据库结构版本";
    } catch (const std::exception& e) {
        c.error = e.what();
    }
    return c;
}

// Leaves the findings made so far in place and ok at its default false.
void fail(RestorePrecheck& check, std::string code, std::string message) {
    check.error_code = std::move(code);
    check.error_message = std::move(message);
}

// Integrity, the two tables every database of this program has, the schema version and
// the digest of the content, in one read transaction.
void inspect(const fs::path& file, RestorePrecheck& check) {
    std::unique_ptr<BackupReader> conn;
    try {
        conn = std::make_unique<BackupReader>(file);
        // A plain BEGIN takes no snapshot yet; the integrity check's first read does, and the
        // later reads see that same state.
        exec_sql(conn->get(), "BEGIN;");
    } catch (const std::exception&) {
        return fail(check, "BACKUP_INVALID", "无法打开备份文件（可能已损坏或不是 SQLite 数据库）");
    }
    try {
        Stmt st(conn->get(), "PRAGMA integrity_check;");
        // SQLite answers with the single row "ok" for a sound file and with rows describing the
        // damage otherwise, so the first row decides.
        check.integrity_ok = st.step() && st.column_text(0) == "ok";
    } catch (const std::exception&) {
        check.integrity_ok = false;
    }
    if (!check.integrity_ok) return fail(check, "BACKUP_INVALID", "备份文件完整性检查未通过");
    try {
        check.is_app_database = table_exists(conn->get(), "schema_migration") && table_exists(conn->get(), "doc_header");
    } catch (const std::exception&) {
        check.is_app_database = false;
    }
    if (!check.is_app_database) {
        return fail(check, "NOT_APP_DATABASE", "不是本程序的数据库（缺少 schema_migration 或 doc_header 表）");
    }
    check.schema_version = schema_version_of(conn->get());
    try {
        check.digest = content_digest(conn->get());
    } catch (const std::exception& e) {
        fail(check, "BACKUP_INVALID", std::string("备份文件无法读取：") + e.what());
    }
}
}  // namespace

std::vector<RestoreCandidate> list_restore_candidates(const fs::path& dir) {
    std::vector<RestoreCandidate> rows;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return rows;
    fs::directory_iterator it(dir, ec);
    if (ec) return rows;
    for (const fs::directory_entry& entry : it) {
        std::error_code entry_error;
        if (!entry.is_regular_file(entry_error) || entry_error) continue;
        // Case matters here: "a.DB" is skipped.
        if (entry.path().extension() != ".db") continue;
        rows.push_back(describe(entry.path()));
    }
    std::sort(rows.begin(), rows.end(), [](const RestoreCandidate& a, const RestoreCandidate& b) {
        // The text runs from year to second, so comparing it as text orders by time, and an empty
        // time, the smallest string, sorts last.
        if (a.modified_at != b.modified_at) return a.modified_at > b.modified_at;
        return a.file > b.file;
    });
    return rows;
}

RestorePrecheck precheck_backup(const fs::path& file) {
    RestorePrecheck check;
    check.current_schema_version = latest_schema_version();
    std::error_code ec;
    // A backup still being written (or left unfinished) is no backup yet.
    if (is_backup_temp_name(file) || !fs::is_regular_file(file, ec)) {
        fail(check, "BACKUP_NOT_FOUND", "备份文件不存在：" + path_to_utf8(file.filename()));
        return check;
    }
    check.bytes = candidate_size_or_zero(file);
    check.modified_at = file_modified_text(file);
    inspect(file, check);
    if (!check.error_code.empty()) return check;
    if (check.schema_version < 1) {
        fail(check, "SCHEMA_UNKNOWN", "无法识别备份的数据库结构版本");
    } else if (check.current_schema_version < check.schema_version) {
        fail(check, "SCHEMA_TOO_NEW", "备份为 v" + std::to_string(check.schema_version) + "，高于当前程序支持的 v" +
                                          std::to_string(check.current_schema_version) + "，请先升级程序再恢复");
    } else {
        check.compatible = true;
        // With a program at version 7, a backup at 5 is compatible and will migrate, one at 7
        // needs no migration, and one at 8 was refused above.
        check.will_migrate = check.schema_version < check.current_schema_version;
        check.ok = true;
    }
    return check;
}

}  // namespace vantri
