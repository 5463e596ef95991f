// The request journal carried from a replaced database into the restored one: ids the
// replaced one kept (with their answers, or without one) are added, ids the restored one
// holds stay as they are, and a replaced database without a journal or no database at
// all carries nothing.
#include "maintenance/restore/journal_carry.h"

#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantri;
using namespace vantri::test;

namespace {

std::string kept(const std::string& id, const std::string& status_and_answer) {
    return "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) VALUES ('" +
           id + "', 1, 'd-" + id + "', 'POST', '/api/units', " + status_and_answer + ", '2026-01-02 03:04:05');";
}

}  // namespace

TEST(JournalCarry, IdsOfTheReplacedDatabaseJoinThoseOfTheRestoredOne) {
    MigratedDb replaced;
    sql_write(replaced.db(), kept("apply-1", "200, '{\"state\":\"restarting\"}'") + kept("both", "200, '{\"old\":1}'") +
                                 kept("unanswered", "NULL, NULL"));
    MigratedDb restored;
    sql_write(restored.db(), kept("both", "201, '{\"new\":1}'"));

    EXPECT_EQ(carry_request_journal(restored.db(), replaced.path()), 2);
    EXPECT_EQ(sql_rows(restored.db(), "SELECT request_id || ' ' || ifnull(status, '-') || ' ' || ifnull(answer, '-') || ' ' "
                                      "|| digest FROM request_journal ORDER BY request_id;"),
              (std::vector<std::string>{"apply-1 200 {\"state\":\"restarting\"} d-apply-1", "both 201 {\"new\":1} d-both",
                                        "unanswered - - d-unanswered"}));
}

TEST(JournalCarry, NothingIsCarriedFromADatabaseWithoutAJournalOrFromNoDatabase) {
    MigratedDb restored;
    MigratedDb older;
    sql_write(older.db(), "DROP TABLE request_journal;");
    EXPECT_EQ(carry_request_journal(restored.db(), older.path()), 0);

    TempDir dir;
    const auto text = dir.path() / "not-a-database.db";
    std::ofstream(text) << "not a database";
    EXPECT_EQ(carry_request_journal(restored.db(), text), 0);
    EXPECT_EQ(carry_request_journal(restored.db(), dir.path() / "missing.db"), 0);
    EXPECT_EQ(sql_rows(restored.db(), "SELECT count(*) FROM request_journal;"), std::vector<std::string>{"0"});
}
