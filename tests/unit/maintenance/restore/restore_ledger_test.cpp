// The restore ledger: a confirmation's restore is found by the page's id, the newest record
// of it first; a record made again for the same staged request replaces the first; the
// ledger keeps the newest restores only; a damaged ledger is neither written over nor moved.
#include "maintenance/restore/restore_ledger.h"

#include "core/app_error.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

using namespace vantri;
using namespace vantri::test;

namespace {

CarriedOutRestore carried_out(const std::string& client_id, const std::string& request_id, const std::string& backup) {
    return {client_id, request_id, backup, "2026-02-03 04:05:06", true, {}, {}, "网页向导", "pre-restore.db"};
}

}  // namespace

TEST(RestoreLedger, AConfirmationIsFoundByItsIdAndARecordMadeAgainReplacesTheFirst) {
    TempDir data;
    std::string error;
    for (const CarriedOutRestore& r : {carried_out("page-1", "r1", "A.db"), carried_out("", "", "B.db"),
                                       carried_out("page-2", "r2", "C.db"), carried_out("page-1", "r1", "A.db")}) {
        ASSERT_TRUE(record_carried_out_restore(data.path(), r, error)) << error;
    }
    const RestoreLedger ledger = read_restore_ledger(data.path());
    EXPECT_EQ(ledger.restores.size(), 3u);
    const auto found = find_carried_out_confirmation(ledger, "page-1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->backup, "A.db");
    EXPECT_EQ(found->safety_backup, "pre-restore.db");
    EXPECT_FALSE(find_carried_out_confirmation(ledger, "page-3").has_value());
    EXPECT_FALSE(find_carried_out_confirmation(ledger, "").has_value()) << "--restore has no id to be found by";
}

TEST(RestoreLedger, OnlyTheNewestRestoresAreKept) {
    TempDir data;
    std::string error;
    for (std::size_t i = 0; i < kKeptRestores + 5; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(record_carried_out_restore(data.path(), carried_out("page-" + n, "r" + n, n + ".db"), error));
    }
    const RestoreLedger ledger = read_restore_ledger(data.path());
    ASSERT_EQ(ledger.restores.size(), kKeptRestores);
    EXPECT_EQ(ledger.restores.front().client_request_id, "page-5");
    EXPECT_FALSE(find_carried_out_confirmation(ledger, "page-4").has_value());
    EXPECT_TRUE(find_carried_out_confirmation(ledger, "page-104").has_value());
}

// What a damaged ledger owes is not lost to a change made without the start's rebuild (a
// command that does not hold the data folder): the change is refused and the file stays.
TEST(RestoreLedger, ADamagedLedgerIsNotWrittenOverNorMoved) {
    TempDir data;
    const std::string damaged = R"({"restores": [{"backup": 1}], "carries": []})";
    std::ofstream(restore_ledger_path(data.path())) << damaged;
    EXPECT_FALSE(look_at_restore_ledger(data.path()).has_value());
    EXPECT_TRUE(read_restore_ledger(data.path()).restores.empty());
    std::string error;
    EXPECT_FALSE(record_carried_out_restore(data.path(), carried_out("page-1", "r1", "A.db"), error));
    EXPECT_THAT(error, testing::HasSubstr("恢复记录已损坏"));
    EXPECT_FALSE(settle_journal_carry(data.path(), "/x/pre-restore-1.db", error));
    EXPECT_THROW(owe_journal_carry(data.path(), {"/x/pre-restore-1.db", "A.db", "2026-02-03 04:05:06"}), AppError);
    std::ifstream in(restore_ledger_path(data.path()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

namespace {

CarriedOutRestore unplaced(const std::string& client_id, const std::string& backup, const std::string& at) {
    CarriedOutRestore r;
    r.client_request_id = client_id;
    r.backup = backup;
    r.restored_at = at;
    r.origin = "网页向导";
    r.uncertain = true;
    return r;
}

}  // namespace

// A restore the rebuild could not place stands for the confirmations of backups written no
// later than it can have begun; one of any backup stands for every other unplaced one
// without an id that is not later, which is then not kept beside it.
TEST(RestoreLedger, AnUnplacedRestoreStandsOnlyForBackupsWrittenBeforeItAndTheOnesItCoversAreNotKept) {
    TempDir data;
    RestoreLedger ledger;
    ledger.restores = {unplaced("", "A.db", "2026-01-01 00:00:00"), unplaced("", "", "2026-01-02 00:00:00"),
                       unplaced("page-9", "B.db", "2026-01-02 12:00:00"), unplaced("", "", "2026-01-03 00:00:00"),
                       unplaced("", "C.db", "2026-01-04 00:00:00")};
    std::string error;
    ASSERT_TRUE(write_restore_ledger(data.path(), ledger, error)) << error;
    ASSERT_TRUE(record_carried_out_restore(data.path(), carried_out("page-1", "r1", "A.db"), error)) << error;

    const RestoreLedger kept = read_restore_ledger(data.path());
    std::vector<std::string> rows;
    for (const CarriedOutRestore& r : kept.restores) rows.push_back(r.client_request_id + "|" + r.backup + "|" + r.restored_at);
    EXPECT_EQ(rows, (std::vector<std::string>{"page-9|B.db|2026-01-02 12:00:00", "||2026-01-03 00:00:00",
                                              "|C.db|2026-01-04 00:00:00", "page-1|A.db|2026-02-03 04:05:06"}));

    const struct {
        std::string backup;
        std::string made_at;
        std::string found_at;  // the unplaced restore found; empty: none
    } cases[] = {
        {"A.db", "2026-01-02 23:59:59", "2026-01-03 00:00:00"},
        {"A.db", "2026-01-03 00:00:00", "2026-01-03 00:00:00"},
        {"A.db", "2026-01-03 00:00:01", ""},
        {"C.db", "2026-01-03 10:00:00", "2026-01-04 00:00:00"},
        {"C.db", "2026-01-04 00:00:01", ""},
        {"D.db", "", "2026-01-03 00:00:00"},
    };
    for (const auto& c : cases) {
        const auto found = find_unplaced_restore_of(kept, c.backup, c.made_at);
        EXPECT_EQ(found ? found->restored_at : std::string(), c.found_at) << c.backup << " written " << c.made_at;
    }
}
