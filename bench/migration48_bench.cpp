// What migration 48 costs an update over a journal whose ids an older release stamped under
// a clock set back: 10,000 and 40,000 such ids (each reads older than the id written before
// them all), each on a fresh database of schema 47, in the same run against the baseline of
// one statement that writes every one of those ids' stamps once (the least a repair of
// them all costs). The step's time over the baseline's should stay flat as the ids grow,
// and the 40,000 ids cost about four times the 10,000. With --released, the text first
// released (a scan per id) is timed on the same ids as well.
// Usage: migration48_bench [--released]
#include "core/db/db.h"
#include "core/db/migration_runner.h"
#include "core/db/migration_step.h"
#include "core/logger.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStep = 48;

// The step as first released, for --released only.
constexpr std::string_view kReleasedSql = R"sql(
ALTER TABLE request_journal_clock ADD COLUMN behind_since TEXT;
CREATE TEMP TABLE v48_stamped_behind AS
  SELECT id, earlier FROM (
    SELECT rowid AS id, created_at,
           max(created_at) OVER (ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier
    FROM request_journal WHERE undone_backup IS NULL)
  WHERE created_at < earlier;
UPDATE request_journal SET created_at = (SELECT earlier FROM v48_stamped_behind WHERE id = request_journal.rowid)
 WHERE rowid IN (SELECT id FROM v48_stamped_behind);
INSERT INTO request_journal_clock (id, trusted_at, behind_since)
  SELECT 1, newest, since FROM (SELECT (SELECT max(created_at) FROM request_journal) AS newest, min(earlier) AS since
                                FROM v48_stamped_behind)
  WHERE since IS NOT NULL
  ON CONFLICT (id) DO UPDATE SET behind_since = excluded.behind_since;
DROP TABLE v48_stamped_behind;
)sql";

// A database of schema 47 whose journal holds one id written now and then `behind` ids
// stamped 400 days earlier, a second apart.
void plant(Db& db, int behind) {
    test::migrate_up_to(db, kStep - 1);
    test::sql_write(db, "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
                        "VALUES ('before', 1, '', 'POST', '/api/units', 200, '{}', '2026-03-01 12:00:00');");
    test::sql_write(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(behind) +
                        ") INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) "
                        "SELECT 'behind-' || i, 1, '', 'POST', '/api/units', 200, '{}', "
                        "datetime('2025-01-25 12:00:00', '+' || i || ' seconds') FROM n;");
}

double seconds_of(const std::function<void(Db&)>& work, int behind, const std::function<void(Db&)>& check = {}) {
    test::TempDir dir;
    Db db(dir / "app.db", 1);
    plant(db, behind);
    const auto start = Clock::now();
    work(db);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (check) check(db);
    return seconds;
}

void apply_step(Db& db, std::string_view sql) {
    std::vector<MigrationStep> steps(migration_list().begin(), migration_list().begin() + kStep);
    steps.back().sql = sql;
    apply_missing_migrations(db, steps);
}

// Every id behind now carries the stamp of the id before them.
void expect_repaired(Db& db, int behind) {
    const auto rows = test::sql_rows(db, "SELECT COUNT(*) FROM request_journal WHERE created_at = '2026-03-01 12:00:00';");
    if (rows != std::vector<std::string>{std::to_string(behind + 1)}) {
        std::fprintf(stderr, "migration 48 repaired %s of %d ids\n", rows.empty() ? "none" : rows[0].c_str(), behind + 1);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool released = argc > 1 && std::strcmp(argv[1], "--released") == 0;
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    const std::string_view now_sql = migration_list()[kStep - 1].sql;
    std::printf("%8s %12s %12s %8s%s\n", "ids", "step (s)", "baseline (s)", "ratio", released ? "  released text (s)" : "");
    double first = 0;
    for (const int behind : {10000, 40000}) {
        const double step = seconds_of([&](Db& db) { apply_step(db, now_sql); }, behind,
                                       [&](Db& db) { expect_repaired(db, behind); });
        const double baseline = seconds_of(
            [](Db& db) { test::sql_write(db, "UPDATE request_journal SET created_at = '2026-03-01 12:00:00' WHERE request_id <> 'before';"); },
            behind);
        std::printf("%8d %12.3f %12.3f %8.2f", behind, step, baseline, step / baseline);
        if (released) {
            std::printf("  %17.3f", seconds_of([&](Db& db) { apply_step(db, kReleasedSql); }, behind,
                                               [&](Db& db) { expect_repaired(db, behind); }));
        }
        std::printf("\n");
        if (first == 0) {
            first = step;
        } else {
            std::printf("40,000 ids against 10,000: %.2f times the time (4 when it grows with their number)\n", step / first);
        }
    }
    return 0;
}
