// What migration 48 costs an update over a journal whose ids an older release stamped under
// a clock set back: 10,000 and 40,000 such ids (each reads older than the id written before
// them all), each on a fresh database of schema 47, in the same run against the baseline of
// one statement that writes every one of those ids' stamps once (the least a repair of
// them all costs); each the median of five runs. The step's time over the baseline's should
// stay flat as the ids grow, and the 40,000 ids cost about four times the 10,000 (sixteen
// when it grows with the square of their number, as the text first released did).
// Usage: migration48_bench
#include "core/db/db.h"
#include "core/db/migration_runner.h"
#include "core/db/migration_step.h"
#include "core/logger.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStep = 48;
constexpr int kRounds = 5;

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

// The median of kRounds runs of `work`, each on a database planted anew.
double seconds_of(const std::function<void(Db&)>& work, int behind, const std::function<void(Db&)>& check = {}) {
    std::vector<double> runs;
    for (int round = 0; round < kRounds; ++round) {
        test::TempDir dir;
        Db db(dir / "app.db", 1);
        plant(db, behind);
        const auto start = Clock::now();
        work(db);
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (check) check(db);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Step 48 alone: the database holds every step before it.
void apply_step(Db& db) { apply_missing_migrations(db, migration_list().first(kStep)); }

// Every id behind now carries the stamp of the id before them.
void expect_repaired(Db& db, int behind) {
    const auto rows = test::sql_rows(db, "SELECT COUNT(*) FROM request_journal WHERE created_at = '2026-03-01 12:00:00';");
    if (rows != std::vector<std::string>{std::to_string(behind + 1)}) {
        std::fprintf(stderr, "migration 48 repaired %s of %d ids\n", rows.empty() ? "none" : rows[0].c_str(), behind + 1);
        std::exit(1);
    }
}

}  // namespace

int main() {
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    std::printf("%8s %12s %12s %8s\n", "ids", "step (s)", "baseline (s)", "ratio");
    double first = 0;
    for (const int behind : {10000, 40000}) {
        const double step = seconds_of(apply_step, behind,
                                       [&](Db& db) { expect_repaired(db, behind); });
        const double baseline = seconds_of(
            [](Db& db) { test::sql_write(db, "UPDATE request_journal SET created_at = '2026-03-01 12:00:00' WHERE request_id <> 'before';"); },
            behind);
        std::printf("%8d %12.3f %12.3f %8.2f\n", behind, step, baseline, step / baseline);
        if (first == 0) {
            first = step;
        } else {
            std::printf("40,000 ids against 10,000: %.2f times the time (4 when it grows with their number)\n", step / first);
        }
    }
    return 0;
}
