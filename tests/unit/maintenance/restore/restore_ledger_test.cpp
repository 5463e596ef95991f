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
    EXPECT_EQ(read_restore_ledger(data.path()).restores.size(), 3u);
    const auto found = find_carried_out_confirmation(data.path(), "page-1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->backup, "A.db");
    EXPECT_EQ(found->safety_backup, "pre-restore.db");
    EXPECT_FALSE(find_carried_out_confirmation(data.path(), "page-3").has_value());
    EXPECT_FALSE(find_carried_out_confirmation(data.path(), "").has_value()) << "--restore has no id to be found by";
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
    EXPECT_FALSE(find_carried_out_confirmation(data.path(), "page-4").has_value());
    EXPECT_TRUE(find_carried_out_confirmation(data.path(), "page-104").has_value());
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
    EXPECT_FALSE(find_carried_out_confirmation(data.path(), "page-1").has_value());
    std::ifstream in(restore_ledger_path(data.path()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}
