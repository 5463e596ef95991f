// The request journal carried from a replaced database into the restored one: ids only
// the replaced one kept are added, marked undone by the restore where their write is what
// the restore took away; ids the restored one holds stay as they are; senders are matched
// by user name; a replaced database without a journal or no database at all carries
// nothing; the pruner's reading of the clock goes with the journal where it is the later;
// and the carries the restore ledger owes are made once each, in order.
#include "maintenance/restore/journal_carry.h"

#include "http/request_journal.h"
#include "maintenance/restore/restore_ledger.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace vantri;
using namespace vantri::test;

namespace {

// A kept id of user 1 (the built-in administrator in every database).
std::string kept(const std::string& id, const std::string& path, const std::string& status_and_answer,
                 const std::string& user = "1") {
    return "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) VALUES ('" +
           id + "', " + user + ", 'd-" + id + "', 'POST', '" + path + "', " + status_and_answer +
           ", '2026-01-02 03:04:05');";
}

std::string account(int id, const std::string& name) {
    return "INSERT INTO app_user (id, username, role_id, created_at, updated_at) VALUES (" + std::to_string(id) + ", '" +
           name + "', 1, '', '');";
}

const char* const kRows =
    "SELECT request_id || ' ' || user_id || ' ' || ifnull(status, '-') || ' ' || ifnull(answer, '-') || ' ' || digest || ' ' "
    "|| ifnull(undone_backup, '-') || ' ' || ifnull(undone_at, '-') FROM request_journal ORDER BY request_id;";

}  // namespace

TEST(JournalCarry, IdsOnlyTheReplacedDatabaseKeptAreAddedAndMarkedUndoneWhereTheirWriteWasTakenAway) {
    MigratedDb replaced;
    sql_write(replaced.db(), kept("apply-1", "/api/restore/apply", "200, '{\"state\":\"restarting\"}'") +
                                 kept("both", "/api/units", "200, '{\"old\":1}'") +
                                 kept("saved", "/api/customers", "201, '{\"id\":9}'") +
                                 kept("unanswered", "/api/units", "NULL, NULL") +
                                 kept("refused", "/api/units", "409, '{\"code\":\"DUPLICATE_CODE\"}'") +
                                 kept("earlier", "/api/units", "200, '{}'") +
                                 "UPDATE request_journal SET undone_backup = 'B0.db', undone_at = '2026-01-01 00:00:00' "
                                 "WHERE request_id = 'earlier';");
    MigratedDb restored;
    sql_write(restored.db(), kept("both", "/api/units", "201, '{\"new\":1}'"));

    EXPECT_EQ(carry_request_journal(restored.db(), replaced.path(), "B1.db", "2026-02-03 04:05:06"), 5);
    EXPECT_EQ(sql_rows(restored.db(), kRows),
              (std::vector<std::string>{
                  // answered from the restore ledger; taken up by the start that restored over its database
                  "apply-1 1 200 {\"state\":\"restarting\"} d-apply-1 - 2026-02-03 04:05:06",
                  "both 1 201 {\"new\":1} d-both - -",                       // its write is in the restored database
                  "earlier 1 200 {} d-earlier B0.db 2026-01-01 00:00:00",    // the restore that undid it first
                  "refused 1 409 {\"code\":\"DUPLICATE_CODE\"} d-refused - -",  // nothing was written
                  "saved 1 201 {\"id\":9} d-saved B1.db 2026-02-03 04:05:06",
                  "unanswered 1 - - d-unanswered B1.db 2026-02-03 04:05:06"}));

    // Carried again (a start killed before it settled the carry): nothing more, nothing changed.
    const std::vector<std::string> once = sql_rows(restored.db(), kRows);
    EXPECT_EQ(carry_request_journal(restored.db(), replaced.path(), "B1.db", "2026-02-09 00:00:00"), 0);
    EXPECT_EQ(sql_rows(restored.db(), kRows), once);
}

// The restored file numbers its accounts otherwise: an id stays its sender's by user name,
// and one whose sender the restored file does not hold is left out.
TEST(JournalCarry, ACarriedIdIsItsSendersByUserNameNotByNumber) {
    MigratedDb replaced;
    sql_write(replaced.db(), account(2, "clerk") + account(3, "temp") + account(4, "buyer") +
                                 kept("by-admin", "/api/units", "201, '{}'", "1") +
                                 kept("by-clerk", "/api/units", "201, '{}'", "2") +
                                 kept("by-temp", "/api/units", "201, '{}'", "3") +
                                 kept("by-buyer", "/api/units", "201, '{}'", "4") +
                                 kept("by-nobody", "/api/units", "201, '{}'", "99"));
    MigratedDb restored;
    sql_write(restored.db(), account(2, "buyer") + account(5, "clerk"));

    EXPECT_EQ(carry_request_journal(restored.db(), replaced.path(), "B.db", "2026-02-03 04:05:06"), 3);
    EXPECT_EQ(sql_rows(restored.db(), "SELECT request_id || ' ' || user_id FROM request_journal ORDER BY request_id;"),
              (std::vector<std::string>{"by-admin 1", "by-buyer 2", "by-clerk 5"}));
}

// The pruner's reading of the clock describes the machine, not the data: a restored older
// backup goes on from the replaced database's, and a later reading of its own stays. The
// mark of ids stamped under a clock set back goes with them: the earlier of the two stays.
TEST(JournalCarry, TheReplacedDatabasesReadingOfTheClockGoesWithItsJournalWhereItIsTheLater) {
    const auto clock = [](Db& db, const std::string& trusted, const std::string& wall, const std::string& behind) {
        sql_write(db, "INSERT INTO request_journal_clock (id, trusted_at, wall_at, behind_since) VALUES (1, '" + trusted +
                          "', " + wall + ", " + behind + ");");
    };
    const struct {
        const char* name;
        std::string restored;  // trusted_at, or empty for no row
        std::string restored_behind;
        std::string carried;
    } cases[] = {
        {"an older backup", "2025-03-01 09:00:00", "NULL", "2026-06-01 10:00:00|2027-06-01 10:00:00|2026-05-20 08:00:00"},
        {"a backup that never pruned", "", "NULL", "2026-06-01 10:00:00|2027-06-01 10:00:00|2026-05-20 08:00:00"},
        {"a restored file that trusted as late a time, marked earlier", "2026-06-01 10:00:00", "'2026-04-01 00:00:00'",
         "2026-06-01 10:00:00|2026-06-01 11:00:00|2026-04-01 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MigratedDb replaced;
        clock(replaced.db(), "2026-06-01 10:00:00", "'2027-06-01 10:00:00'", "'2026-05-20 08:00:00'");
        MigratedDb restored;
        if (!c.restored.empty()) clock(restored.db(), c.restored, "'2026-06-01 11:00:00'", c.restored_behind);
        carry_request_journal(restored.db(), replaced.path(), "B.db", "t");
        EXPECT_EQ(sql_rows(restored.db(), "SELECT trusted_at || '|' || wall_at || '|' || behind_since FROM request_journal_clock;"),
                  std::vector<std::string>{c.carried});
    }
}

TEST(JournalCarry, NothingIsCarriedFromADatabaseWithoutAJournalOrFromNoDatabase) {
    MigratedDb restored;
    MigratedDb older;
    sql_write(older.db(), "DROP TABLE request_journal;");
    EXPECT_EQ(carry_request_journal(restored.db(), older.path(), "B.db", "t"), 0);

    TempDir dir;
    const auto text = dir.path() / "not-a-database.db";
    std::ofstream(text) << "not a database";
    EXPECT_EQ(carry_request_journal(restored.db(), text, "B.db", "t"), 0);
    EXPECT_EQ(carry_request_journal(restored.db(), dir.path() / "missing.db", "B.db", "t"), 0);
    EXPECT_EQ(sql_rows(restored.db(), "SELECT count(*) FROM request_journal;"), std::vector<std::string>{"0"});
}

// Two restores before a start that could migrate (the first start found the file damaged,
// say): both journals are carried, the older first, each marked with its own restore, and
// the ledger owes nothing afterwards; one whose copy is gone is settled all the same.
TEST(JournalCarry, TheCarriesTheLedgerOwesAreMadeOldestFirstAndSettled) {
    TempDir data;
    MigratedDb first;
    sql_write(first.db(), kept("a", "/api/units", "201, '{}'") + kept("both", "/api/units", "201, '{\"first\":1}'"));
    MigratedDb second;
    sql_write(second.db(), kept("b", "/api/units", "201, '{}'") + kept("both", "/api/units", "201, '{\"second\":1}'"));
    for (const OwedCarry& owed : {OwedCarry{first.path().string(), "B1.db", "2026-02-01 00:00:00"},
                                  OwedCarry{(data / "gone.db").string(), "Bx.db", "2026-02-01 12:00:00"},
                                  OwedCarry{second.path().string(), "B2.db", "2026-02-02 00:00:00"},
                                  OwedCarry{first.path().string(), "B1.db", "2026-02-09 00:00:00"}}) {
        owe_journal_carry(data.path(), owed);
    }
    ASSERT_EQ(read_restore_ledger(data.path()).carries.size(), 3u) << "a replaced database is owed once";

    MigratedDb restored;
    carry_owed_request_journals(restored.db(), data.path());
    EXPECT_EQ(sql_rows(restored.db(), "SELECT request_id || ' ' || answer || ' ' || undone_backup FROM request_journal "
                                      "ORDER BY request_id;"),
              (std::vector<std::string>{"a {} B1.db", "b {} B2.db", "both {\"first\":1} B1.db"}));
    EXPECT_TRUE(read_restore_ledger(data.path()).carries.empty());
}

// Digests the replaced database kept under another journal key than the one in use come in
// marked, so that a repeat of them is told it cannot be compared; those kept under the key in
// use come in as they are, whatever the restored file keeps; so do those of a journal that
// kept no fingerprint (an older release's, in service here) unless the key in use was made
// anew.
TEST(JournalCarry, DigestsKeptUnderAnotherKeyComeInMarkedAndThoseOfTheKeyInUseAsTheyAre) {
    const std::string digest(32, 'a');
    const std::string in_use = keyed_digest("key", "request journal key");
    const struct {
        const char* what;
        std::optional<std::string> fingerprint;
        bool made_anew;
        bool marked;
    } kCases[] = {
        {"the key in use", in_use, false, false},
        {"another key", keyed_digest("old key", "request journal key"), false, true},
        {"none kept", std::nullopt, false, false},
        {"none kept, the key in use made anew", std::nullopt, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MigratedDb replaced;
        sql_write(replaced.db(), "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, "
                                 "created_at) VALUES ('x', 1, '" + digest + "', 'POST', '/api/units', 200, '{}', '');" +
                                     "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, "
                                     "created_at) VALUES ('y', 1, 'other-key:" + digest + "', 'POST', '/api/units', 200, '{}', '');");
        if (c.fingerprint) {
            sql_write(replaced.db(), "INSERT INTO app_setting (key, value, updated_at, updated_by) VALUES "
                                     "('request_journal_key_fingerprint', '" + *c.fingerprint + "', '', 'system');");
        }
        MigratedDb restored;
        EXPECT_EQ(carry_request_journal(restored.db(), replaced.path(), "B.db", "t", {"key", c.made_anew}), 2);
        EXPECT_EQ(sql_rows(restored.db(), "SELECT digest FROM request_journal ORDER BY request_id;"),
                  (std::vector<std::string>{(c.marked ? "other-key:" : "") + digest, "other-key:" + digest}));
    }
}
