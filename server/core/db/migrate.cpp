/*
 * Brings a database up to the program's schema in two looks at schema_migration. A first read on a
 * pooled reader decides which steps are tried. Each tried step then looks again inside its own
 * write transaction, where its SQL, its record and user_version are committed together or not at
 * all. A failure therefore leaves the earlier steps in place, and the next run goes on after them.
 * The first look also decides whether migrate adds the cash account once the whole list has gone
 * through.
 */
#include "core/db/migrate.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/migration_runner.h"
#include "core/db/migration_step.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/text/time_text.h"

namespace vantri {

namespace {

// IF NOT EXISTS lets this run on every call, whatever the file's age. The primary key on version
// keeps a step from being recorded twice: a second insert fails and rolls its transaction back.
constexpr std::string_view kCreateSchemaMigration =
    "CREATE TABLE IF NOT EXISTS schema_migration (  version    INTEGER PRIMARY KEY,  name       "
    "TEXT NOT NULL,  checksum   TEXT NOT NULL,  applied_at TEXT NOT NULL);";

// Versions 1 to 10 do not create fund_account, so this runs after the steps and not before them.
// OR IGNORE leaves an existing row with id 1 as it is.
constexpr std::string_view kInsertCashAccount =
    "INSERT OR IGNORE INTO fund_account (id, code, name, kind, account_no, bank_name, "
    "opening_cents,  sort_order, status, is_deleted, created_at, created_by,  updated_at, "
    "updated_by) VALUES (1, 'CASH', '现金', 'CASH', '', '', 0, 10, 1, 0,         "
    "datetime('now', 'localtime'), 'system',         datetime('now', 'localtime'), 'system');";

// Both looks at a recorded step end here when its checksum does not match: the one in the loop,
// and the one inside the write transaction, which is rolled back by the throw.
[[noreturn]] void raise_checksum_mismatch(int version) {
    throw AppError("MIGRATION_CHECKSUM",
                   "迁移脚本 v" + std::to_string(version) + " 的内容与数据库记录不一致");
}

// Maps each recorded version to its checksum, as seen in one read transaction. Versions the
// program does not know stay in the map: no step looks them up, yet they make it non-empty and so
// count as history.
std::map<int, std::string> load_applied_migrations(const Db& db) {
    std::map<int, std::string> applied;
    db.read([&](sqlite3* c) {
        Stmt stmt(c, "SELECT version, checksum FROM schema_migration ORDER BY version;");
        while (stmt.step()) applied[static_cast<int>(stmt.column_int(0))] = stmt.column_text(1);
    });
    return applied;
}

// Runs inside the step's write transaction on the writer.
void apply_migration(sqlite3* c, const MigrationStep& step, const std::string& checksum) {
    {
        // The inner block ends this SELECT before the step's SQL runs, since SQLite refuses some
        // schema changes, such as DROP TABLE, while a statement is still reading on the same
        // connection.
        Stmt recorded(c, "SELECT checksum FROM schema_migration WHERE version = ?;");
        recorded.bind_int(1, step.version);
        if (recorded.step()) {
            if (!migration_checksum_matches(step, recorded.column_text(0))) raise_checksum_mismatch(step.version);
            return;  // another process applied it since we looked
        }
    }
    // The step's SQL comes before its record, and both share the caller's transaction: if any
    // statement fails, neither stays, and the step is tried again at the next run.
    exec_sql(c, step.sql);
    Stmt(c, "INSERT INTO schema_migration (version, name, checksum, applied_at) "
            "VALUES (?, ?, ?, ?);")
        .bind_int(1, step.version)
        .bind_text(2, step.name)
        .bind_text(3, checksum)
        .bind_text(4, now_text())
        .run();
    exec_sql(c, "PRAGMA user_version = " + std::to_string(step.version) + ";");
}

}  // namespace

// Walks the steps in the order given, checking recorded ones and applying the others, and does not
// sort them. A mismatch on a recorded step stops the loop there, while missing steps before it are
// already committed.
bool apply_missing_migrations(Db& db, std::span<const MigrationStep> steps,
                              const std::function<void(int percent)>& progress) {
    // Runs without an explicit transaction, so SQLite commits it at once. The next line reads
    // through another connection, which sees the table only after that commit.
    db.with_writer([](sqlite3* c) { exec_sql(c, kCreateSchemaMigration); });
    const std::map<int, std::string> applied = load_applied_migrations(db);
    // The divisor for the percentages is fixed by the first look. A step that another process
    // applies in the meantime still goes through db.write and counts as done, so the last report
    // is still 100.
    const auto missing = std::count_if(steps.begin(), steps.end(),
                                       [&](const MigrationStep& step) { return !applied.contains(step.version); });
    std::ptrdiff_t done = 0;
    if (progress && missing > 0) progress(0);
    for (const MigrationStep& step : steps) {
        const std::string checksum = recorded_checksum(step);
        if (const auto it = applied.find(step.version); it != applied.end()) {
            if (!migration_checksum_matches(step, it->second)) raise_checksum_mismatch(step.version);
            continue;
        }
        db.write([&](sqlite3* c) { apply_migration(c, step, checksum); });
        // Reaching this line means a step was missing, so the divisor is at least 1. The division
        // rounds down: with 3 missing steps the reports are 33, 66 and 100.
        if (progress) progress(static_cast<int>(++done * 100 / missing));
    }
    // Answers from the map read before the loop, so the steps just recorded do not change the
    // result.
    return applied.empty();
}

void migrate(Db& db, const std::function<void(int percent)>& progress) {
    // True only when no record at all was found at the start, so a database with some history does
    // not get the cash account here, even when steps were applied to it.
    if (apply_missing_migrations(db, migration_list(), progress)) {
        db.with_writer([](sqlite3* c) { exec_sql(c, kInsertCashAccount); });
    }
}

// Takes the last element and not the highest number, which relies on migration_list being in
// ascending order.
int latest_schema_version() {
    const auto steps = migration_list();
    return steps.empty() ? 0 : steps.back().version;
}

}  // namespace vantri
