// The restore ledger: a confirmation's restore is found by the page's id, the newest record
// of it first; a record made again for the same staged request replaces the first; the
// ledger keeps the newest restores only; a damaged ledger reads as empty.
#include "maintenance/restore/restore_ledger.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(RestoreLedger, ADamagedLedgerReadsAsEmptyAndIsWrittenAnew) {
    TempDir data;
    std::ofstream(restore_ledger_path(data.path())) << R"({"restores": [{"backup": 1}], "carries": []})";
    EXPECT_TRUE(read_restore_ledger(data.path()).restores.empty());
    std::string error;
    ASSERT_TRUE(record_carried_out_restore(data.path(), carried_out("page-1", "r1", "A.db"), error)) << error;
    EXPECT_TRUE(find_carried_out_confirmation(data.path(), "page-1").has_value());
}
