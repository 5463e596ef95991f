#include "core/db/migrate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/migration_step.h"
#include "core/db/sql_exec.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

using test::migrate_up_to;
using test::sql_rows;
using test::sql_write;

using Rows = std::vector<std::string>;

TEST(MigrationChecksum, IsFnv1a64FromTheProgramsOwnOffsetBasis) {
    EXPECT_EQ(migration_checksum(""), "14650fb0739d0383");
    EXPECT_EQ(migration_checksum("abc"), "e16801510db89efd");
    // Bytes count as unsigned: a high byte changes the result like any other.
    EXPECT_NE(migration_checksum("\xe4"), migration_checksum("\x64"));
    EXPECT_EQ(migration_checksum("\xe4").size(), 16u);
}

TEST(MigrationList, NumbersItsStepsOneToFiftyWithDistinctNamedTexts) {
    const auto steps = migration_list();
    ASSERT_EQ(steps.size(), 53u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        EXPECT_EQ(step.version, static_cast<int>(i) + 1);
        std::string prefix = "v";  // built by appending: g++ 12 warns (-Wrestrict) about "v" + text
        prefix += std::to_string(step.version);
        prefix += '_';
        EXPECT_TRUE(step.name.starts_with(prefix)) << step.name;
        EXPECT_TRUE(step.sql.starts_with("\n")) << step.name;
        names.insert(step.name);
    }
    EXPECT_EQ(names.size(), steps.size());
    EXPECT_EQ(steps[39].name, "v40_ar_ap_open_partner_index");
    EXPECT_EQ(steps[40].name, "v41_ar_ap_open_key_index");
    EXPECT_EQ(steps[41].name, "v42_ar_ap_open_totals");
    EXPECT_EQ(steps[42].name, "v43_doc_line_book_qty");
    EXPECT_EQ(steps[43].name, "v44_request_digest");
    EXPECT_EQ(steps[44].name, "v45_request_journal");
    EXPECT_EQ(steps[45].name, "v46_request_journal_keyed");
    EXPECT_EQ(steps[46].name, "v47_request_journal_clock_wall");
    EXPECT_EQ(steps[47].name, "v48_request_journal_clock_behind");
    EXPECT_EQ(steps[48].name, "v49_cost_adjustment_drafted_lines");
    EXPECT_EQ(steps[49].name, "v50_cost_adjustment_lines_of_older_releases");
    EXPECT_EQ(steps[50].name, "v51_stock_ledger_zero_stock");
    EXPECT_EQ(steps[51].name, "v52_entries_owe_amounts_with_tax");
    EXPECT_EQ(steps[52].name, "v53_partners_owe_what_the_pages_settle");
    EXPECT_EQ(latest_schema_version(), 53);
}

class Migrate : public ::testing::Test {
protected:
    test::TempDir dir_;
    Db db_{dir_ / "app.db", 2};
};

TEST_F(Migrate, SecondRunChangesNothing) {
    migrate(db_);
    const Rows schema = sql_rows(db_, "SELECT type, name, sql FROM sqlite_master ORDER BY name;");
    const Rows records = sql_rows(db_, "SELECT * FROM schema_migration ORDER BY version;");
    // A cash account deleted by hand is not put back: the history is no longer empty.
    sql_write(db_, "DELETE FROM fund_account;");

    migrate(db_);
    EXPECT_EQ(sql_rows(db_, "SELECT type, name, sql FROM sqlite_master ORDER BY name;"), schema);
    EXPECT_EQ(sql_rows(db_, "SELECT * FROM schema_migration ORDER BY version;"), records);
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM fund_account;"), Rows{"0"});
    EXPECT_EQ(db_.schema_version(), 53);
}

TEST_F(Migrate, OlderDatabaseGetsOnlyTheMissingStepsAndNoCashAccount) {
    constexpr const char* kLaterIndexes =
        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE name IN ('idx_ar_ap_open_partner', "
        "'idx_ar_ap_open_key', 'idx_ar_ap_open_due', 'idx_settlement_settled_on') ORDER BY name);";
    migrate_up_to(db_, 39);
    EXPECT_EQ(db_.schema_version(), 39);
    EXPECT_EQ(sql_rows(db_, kLaterIndexes), Rows{""});
    const Rows before = sql_rows(db_, "SELECT * FROM schema_migration ORDER BY version;");

    migrate(db_);
    EXPECT_EQ(db_.schema_version(), 53);
    Rows after = sql_rows(db_, "SELECT * FROM schema_migration ORDER BY version;");
    ASSERT_EQ(after.size(), 53u);
    EXPECT_EQ(Rows(after.begin(), after.begin() + 39), before);
    EXPECT_TRUE(after[39].starts_with("40|v40_ar_ap_open_partner_index|")) << after[39];
    EXPECT_TRUE(after[40].starts_with("41|v41_ar_ap_open_key_index|")) << after[40];
    EXPECT_TRUE(after[41].starts_with("42|v42_ar_ap_open_totals|")) << after[41];
    EXPECT_TRUE(after[42].starts_with("43|v43_doc_line_book_qty|")) << after[42];
    EXPECT_TRUE(after[43].starts_with("44|v44_request_digest|")) << after[43];
    EXPECT_TRUE(after[44].starts_with("45|v45_request_journal|")) << after[44];
    EXPECT_TRUE(after[45].starts_with("46|v46_request_journal_keyed|")) << after[45];
    EXPECT_TRUE(after[46].starts_with("47|v47_request_journal_clock_wall|")) << after[46];
    EXPECT_TRUE(after[47].starts_with("48|v48_request_journal_clock_behind|")) << after[47];
    EXPECT_TRUE(after[48].starts_with("49|v49_cost_adjustment_drafted_lines|")) << after[48];
    EXPECT_TRUE(after[49].starts_with("50|v50_cost_adjustment_lines_of_older_releases|")) << after[49];
    EXPECT_TRUE(after[50].starts_with("51|v51_stock_ledger_zero_stock|")) << after[50];
    EXPECT_TRUE(after[51].starts_with("52|v52_entries_owe_amounts_with_tax|")) << after[51];
    EXPECT_TRUE(after[52].starts_with("53|v53_partners_owe_what_the_pages_settle|")) << after[52];
    EXPECT_EQ(sql_rows(db_, kLaterIndexes), Rows{"idx_ar_ap_open_due idx_ar_ap_open_key idx_ar_ap_open_partner idx_settlement_settled_on"});
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM fund_account;"), Rows{"0"});
}

TEST_F(Migrate, ChangedRecordedChecksumStopsBeforeApplyingAnything) {
    migrate_up_to(db_, 10);
    sql_write(db_, "UPDATE schema_migration SET checksum = '0000000000000000' WHERE version = 5;");
    try {
        migrate(db_);
        FAIL() << "migrate accepted a changed migration";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "MIGRATION_CHECKSUM");
        EXPECT_STREQ(e.what(), "迁移脚本 v5 的内容与数据库记录不一致");
    }
    EXPECT_EQ(db_.schema_version(), 10);
    EXPECT_EQ(sql_rows(db_, "SELECT MAX(version), COUNT(*) FROM schema_migration;"), Rows{"10|10"});
}

// Step 48 was rewritten to the same result in less time: it records the checksum of the
// text first released, so a database it migrated is read as migrated by every release (one
// an update gave up on starts again on it), and one migrated by a release is read so here;
// a record of its own text's checksum is taken too, and one of neither text is refused.
TEST_F(Migrate, AStepRewrittenToTheSameResultRecordsTheChecksumOfItsReleasedText) {
    constexpr const char* kReleased = "5f4e1e66d77d1977";
    EXPECT_NE(migration_checksum(migration_list()[47].sql), kReleased);
    migrate(db_);
    EXPECT_EQ(sql_rows(db_, "SELECT checksum FROM schema_migration WHERE version = 48;"), Rows{kReleased});
    EXPECT_NO_THROW(migrate(db_));
    sql_write(db_, "UPDATE schema_migration SET checksum = '" + migration_checksum(migration_list()[47].sql) +
                       "' WHERE version = 48;");
    EXPECT_NO_THROW(migrate(db_));
    sql_write(db_, "UPDATE schema_migration SET checksum = 'ffffffffffffffff' WHERE version = 48;");
    EXPECT_THROW(migrate(db_), AppError);
}

TEST_F(Migrate, ChangedChecksumIsFoundAtTheFirstSuchStepAfterEarlierMissingOnesRan) {
    // Versions 1..3 and 5 recorded, 4 missing, 5's checksum changed: 4 runs, then 5 stops.
    migrate_up_to(db_, 5);
    sql_write(db_,
              "DELETE FROM schema_migration WHERE version = 4;"
              "DROP TABLE unit;"
              "ALTER TABLE item DROP COLUMN unit_id;"
              "DELETE FROM app_role_permission WHERE permission LIKE 'unit.%';"
              "UPDATE schema_migration SET checksum = 'ffffffffffffffff' WHERE version = 5;");
    EXPECT_THROW(migrate(db_), AppError);
    EXPECT_EQ(sql_rows(db_, "SELECT version FROM schema_migration ORDER BY version;"),
              (Rows{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM unit;"), Rows{"7"});
}

TEST_F(Migrate, RecordOfAnUnknownNewerVersionIsIgnored) {
    migrate(db_);
    const std::string future = std::to_string(latest_schema_version() + 1);
    sql_write(db_, "INSERT INTO schema_migration VALUES (" + future + ", 'v" + future + "_future', 'abcdefabcdefabcd', "
                   "'2030-01-01 00:00:00');");
    EXPECT_NO_THROW(migrate(db_));
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM schema_migration;"),
              Rows{std::to_string(migration_list().size() + 1)});
}

TEST_F(Migrate, FailingStepLeavesNoTraceAndEarlierStepsStay) {
    migrate_up_to(db_, 12);
    // A ledger row without an amount cannot pass the rebuilt ledger's check.
    sql_write(db_,
              "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A', 'a', '', '');"
              "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, "
              "item_id, qty, amount_cents, created_at) VALUES (1, 1, 'PUR_IN', '', 1, 1, 10000, 0, '');");
    try {
        migrate(db_);
        FAIL() << "the ledger copy accepted an empty amount";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DB_EXEC");
        const std::string msg = e.what();
        EXPECT_NE(msg.find("CHECK constraint failed"), std::string::npos) << msg;
        EXPECT_NE(msg.find(" | \nCREATE TABLE doc_line_v13"), std::string::npos) << msg;
    }
    EXPECT_EQ(db_.schema_version(), 12);
    EXPECT_EQ(sql_rows(db_, "SELECT MAX(version) FROM schema_migration;"), Rows{"12"});
    EXPECT_EQ(sql_rows(db_, "SELECT name FROM sqlite_master WHERE name LIKE '%v13';"), Rows{});
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM pragma_table_info('doc_line') "
                            "WHERE name = 'adjust_cents';"),
              Rows{"0"});
    EXPECT_EQ(sql_rows(db_, "SELECT COUNT(*) FROM stock_ledger;"), Rows{"1"});
}

// Where each runner of the race below stands. A runner's writer reports here through its
// busy handler, which stands in for the busy timeout: the first time the runner meets the
// held write lock it counts itself and waits until the blocker lets go; after that it
// retries until the lock is free, for as long as the busy timeout would.
struct LockRace {
    std::mutex m;
    std::condition_variable changed;
    int blocked = 0;
    bool released = false;
};

struct Runner {
    LockRace* race = nullptr;
    bool counted = false;
    std::chrono::steady_clock::time_point give_up{};
};

int wait_out_the_lock(void* context, int) {
    auto& runner = *static_cast<Runner*>(context);
    LockRace& race = *runner.race;
    std::unique_lock lock(race.m);
    if (!runner.counted) {
        runner.counted = true;
        ++race.blocked;
        race.changed.notify_all();
        if (!race.changed.wait_for(lock, std::chrono::seconds(60), [&] { return race.released; })) return 0;
        // Long enough for the other runner's whole migration on a loaded machine (under the
        // sanitizers it can take longer than the server's own busy wait).
        runner.give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        return 1;
    }
    lock.unlock();
    std::this_thread::yield();
    return std::chrono::steady_clock::now() < runner.give_up ? 1 : 0;
}

TEST(MigrateConcurrently, TwoProcessesMigratingOneFileBothSucceedAndApplyEachStepOnce) {
    test::TempDir dir;
    const auto file = dir / "app.db";
    {
        // A file in WAL mode with an empty history, so both runners read it while a third
        // connection holds the write lock; then both wait for it and race step by step.
        Db setup(file, 1);
        setup.with_writer([](sqlite3* c) {
            exec_sql(c, "CREATE TABLE IF NOT EXISTS schema_migration (  version    INTEGER PRIMARY "
                        "KEY,  name       TEXT NOT NULL,  checksum   TEXT NOT NULL,  applied_at "
                        "TEXT NOT NULL);");
        });
    }
    Connection blocker = open_connection(file, OpenMode::read_write);
    exec_sql(blocker.get(), "BEGIN IMMEDIATE;");

    LockRace race;
    Runner runner_state[2] = {{&race}, {&race}};
    std::string errors[2];
    std::vector<std::thread> runners;
    for (int i = 0; i < 2; ++i) {
        runners.emplace_back([&, i] {
            try {
                Db db(file, 1);
                db.with_writer([&](sqlite3* c) { sqlite3_busy_handler(c, wait_out_the_lock, &runner_state[i]); });
                migrate(db);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    {
        std::unique_lock lock(race.m);
        EXPECT_TRUE(race.changed.wait_for(lock, std::chrono::seconds(60), [&] { return race.blocked == 2; }))
            << "both runners meet the held write lock";
    }
    exec_sql(blocker.get(), "COMMIT;");
    {
        std::lock_guard lock(race.m);
        race.released = true;
    }
    race.changed.notify_all();
    for (auto& t : runners) t.join();
    blocker.reset();

    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    Db db(file, 1);
    EXPECT_EQ(db.schema_version(), 53);
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*), COUNT(DISTINCT version) FROM schema_migration;"),
              Rows{"53|53"});
    EXPECT_EQ(sql_rows(db, "SELECT code FROM fund_account;"), Rows{"CASH"});
}

}  // namespace
}  // namespace vantri
