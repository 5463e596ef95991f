// The open totals kept per counterparty as entries change: filled from an older file's
// entries by the migration, then following every kind of change to an entry (new, paid
// in part and in full, a payment reversed, voided, a counterparty merged, moved to the
// other direction, due date changed, moved and paid at once, reopened, deleted), against
// the sums of the entries themselves; a sum that leaves 64 bits stays flagged and the
// reports then read the entries; and the dashboard's debtors agree with the aging of
// everything owed today.
#include "reports/report_service.h"

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Rows = std::vector<std::string>;

// Checks that the sums in ar_ap_open_total equal what the entries in ar_ap_entry add up to, and
// that the reports read from them agree. Entries are planted by plain SQL, before or after migrate
// builds the kept table, and changed the same way, with no service call in between. This query and
// the next return the same columns in the same order, so whole result sets can be compared as
// rows. The later tests go through ReportService, reducing the aging and the dashboard to maps
// from counterparty to cents.
constexpr const char* kKept = R"(SELECT direction, partner_key, dated, odd_due, entries, outstanding_cents
FROM ar_ap_open_total WHERE entries <> 0 OR outstanding_cents <> 0 ORDER BY 1, 2, 3, 4;)";

// Recomputes the kept rows from the entries alone. A due date counts as dated only if it has the
// exact shape and is a real day: '2025-13-45' fits the GLOB but julianday gives NULL, while
// '2025-03-31 18:00' has a readable date but fails the GLOB. Undated entries group by their raw
// text, dated ones under ''. HAVING drops groups where nothing is open, as kKept does with its
// WHERE.
constexpr const char* kSummedFromEntries = R"(SELECT direction, partner_key, dated, CASE WHEN dated THEN '' ELSE due_date END,
       SUM(amount_cents <> settled_cents), SUM(amount_cents - settled_cents)
FROM (SELECT *, due_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND julianday(due_date) IS NOT NULL AS dated
      FROM ar_ap_entry WHERE status IN ('OPEN', 'PARTIAL'))
GROUP BY 1, 2, 3, 4 HAVING SUM(amount_cents <> settled_cents) <> 0 OR SUM(amount_cents - settled_cents) <> 0
ORDER BY 1, 2, 3, 4;)";

class OpenTotals : public ::testing::Test {
protected:
    // The values must follow this column order; the closing semicolon is added here, so callers
    // pass only the parenthesised tuples.
    void plant(const std::string& values) {
        sql_write(db_, "INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, "
                       "due_date, amount_cents, settled_cents, status, created_at) VALUES " + values + ";");
    }
    // Receivables only (direction 1). Counterparties with a total of zero or less are left out, so
    // the result can be set against debtors().
    std::map<std::string, std::int64_t> aging_totals(const std::string& as_of) {
        std::map<std::string, std::int64_t> totals;
        for (const AgingRow& r : ReportService(db_).ar_ap_aging(1, as_of)) {
            if (r.total_cents > 0) totals[r.partner_key] = r.total_cents;
        }
        return totals;
    }
    // Rebuilds the "P:<id>" key for real partners; a typed-in counterparty has partner id 0 and is
    // keyed by its bare name, without the "T:" the aging shows.
    std::map<std::string, std::int64_t> debtors() {
        std::map<std::string, std::int64_t> totals;
        for (const TopDebtorRow& r : ReportService(db_).dashboard("2026-01-01").top_debtors) {
            totals[r.partner_id != 0 ? "P:" + std::to_string(r.partner_id) : r.name] = r.outstanding_cents;
        }
        return totals;
    }

    // Declared before db_ because the database path is built from it, and so destroyed after the
    // database is closed.
    TempDir dir_;
    Db db_{dir_ / "app.db", 2};
};

TEST_F(OpenTotals, KeptSumsFollowEveryChangeOfTheEntries) {
    // Stopping at 41 lets the entries exist before migrate runs, so the first comparison tests the
    // filling of the totals and not the following of inserts.
    migrate_up_to(db_, 41);
    plant(R"(
  (1, 1, 'D1', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-01', '2025-03-01', 10000, 4000, 'PARTIAL', '2025-03-01'),
  (2, 2, 'D2', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-02', '2025-03-02', 500, 0, 'OPEN', '2025-03-01'),
  (3, 3, 'D3', 'SAL_OUT', 1, '乙', 'C:2', '2025-03-02', '', 700, 0, 'OPEN', '2025-03-01'),
  (4, 4, 'D4', 'SAL_OUT', 1, '乙', 'C:2', '2025-03-02', '下月底', 300, 0, 'OPEN', '2025-03-01'),
  (5, 5, 'D5', 'SAL_OUT', 1, '乙', 'C:2', '2025-03-02', '2025-13-45', 90, 0, 'OPEN', '2025-03-01'),
  (6, 6, 'D6', 'PUR_IN', -1, '供', 'P:5', '2025-03-03', '2025-04-03', 800, 800, 'SETTLED', '2025-03-01'),
  (7, 7, 'D7', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-04', '2025-03-04', 600, 0, 'VOIDED', '2025-03-01'),
  (8, 8, 'D8', 'SAL_OUT', 1, '丙', 'P:3', '2025-03-04', '2025-03-31 18:00', 0, 0, 'OPEN', '2025-03-01'))");
    migrate(db_);
    ASSERT_EQ(sql_rows(db_, kKept), sql_rows(db_, kSummedFromEntries));
    // P:1 has one dated row of 6000 + 500 = 6500, and C:2 has three undated rows, one per due
    // text. The settled, the voided and the zero-amount entry add none. The fixed count also keeps
    // two empty results from passing as equal.
    EXPECT_EQ(sql_rows(db_, kKept).size(), 4u);

    // The steps build on each other and must stay in order: entry 10 comes from the first, the
    // reversal needs entry 1 paid in full, and the direction change acts on entry 3 after the
    // merge gave it key P:1.
    const struct {
        const char* change;
        const char* sql;
    } changes[] = {
        {"new entries", "INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, "
                        "biz_date, due_date, amount_cents, settled_cents, status, created_at) VALUES "
                        "(9, 9, 'D9', 'SAL_RET', 1, '甲', 'P:1', '2025-03-05', '2025-03-05', -200, 0, 'OPEN', '2025-03-05'), "
                        "(10, 10, 'D10', 'PUR_IN', -1, '供', 'P:5', '2025-03-05', '2025-04-05', 1200, 0, 'OPEN', '2025-03-05');"},
        {"paid in part", "UPDATE ar_ap_entry SET settled_cents = 100, status = 'PARTIAL' WHERE id = 2;"},
        {"paid in full", "UPDATE ar_ap_entry SET settled_cents = 10000, status = 'SETTLED' WHERE id = 1;"},
        {"payment reversed", "UPDATE ar_ap_entry SET settled_cents = 0, status = 'OPEN' WHERE id = 1;"},
        {"voided", "UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = 4;"},
        {"counterparty merged", "UPDATE ar_ap_entry SET partner_key = 'P:1', partner_name = '甲' WHERE partner_key = 'C:2';"},
        {"other direction", "UPDATE ar_ap_entry SET direction = -1 WHERE id = 3;"},
        {"due date changed", "UPDATE ar_ap_entry SET due_date = '2025-05-01' WHERE id = 5;"},
        {"moved and paid at once", "UPDATE ar_ap_entry SET partner_key = 'P:6', settled_cents = 200, status = 'PARTIAL' "
                                   "WHERE id = 10;"},
        {"amount changed", "UPDATE ar_ap_entry SET amount_cents = 1500 WHERE id = 10;"},
        {"settled before the sums were kept, then reopened",
         "UPDATE ar_ap_entry SET settled_cents = 300, status = 'PARTIAL' WHERE id = 6;"},
        {"deleted", "DELETE FROM ar_ap_entry WHERE id IN (2, 6, 10);"},
        {"a change that touches no kept column", "UPDATE ar_ap_entry SET doc_no = doc_no || '-1';"},
    };
    // Comparing after each step, not just at the end, names the change that broke the sums and
    // stops a later one from hiding it.
    for (const auto& c : changes) {
        sql_write(db_, c.sql);
        EXPECT_EQ(sql_rows(db_, kKept), sql_rows(db_, kSummedFromEntries)) << c.change;
    }
}

TEST_F(OpenTotals, ASumBeyond64BitsStaysFlaggedAndTheReportsReadTheEntries) {
    migrate(db_);
    // Two receivables of 2^62 cents: their sum is 2^63, one past int64.
    plant("(1, 1, 'D1', 'SAL_OUT', 1, '甲', 'P:1', '2024-12-31', '2024-12-31', 4611686018427387904, 0, 'OPEN', '2025-01-01'), "
          "(2, 2, 'D2', 'SAL_OUT', 1, '甲', 'P:1', '2024-12-31', '2024-12-31', 4611686018427387904, 0, 'OPEN', '2025-01-01'), "
          "(3, 3, 'D3', 'SAL_OUT', 1, '乙', 'T:乙', '2024-12-31', '2024-12-31', 700, 0, 'OPEN', '2025-01-01')");
    EXPECT_EQ(sql_rows(db_, "SELECT partner_key, overflowed FROM ar_ap_open_total ORDER BY partner_key;"),
              (Rows{"P:1|1", "T:乙|0"}));
    // Any other exception type would escape this block and fail the test, so both the type and the
    // message are fixed.
    try {
        ReportService(db_).ar_ap_aging(1, "2026-01-01");
        ADD_FAILURE() << "the aging summed past 64 bits";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "金额超出范围");
    }

    // With one of the two gone the sum is 2^62 again and fits, yet the flag stays at 1, so the
    // reports below must get their figures from the entries.
    sql_write(db_, "UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = 2;");
    EXPECT_EQ(sql_rows(db_, "SELECT overflowed FROM ar_ap_open_total WHERE partner_key = 'P:1';"), Rows{"1"});
    const std::map<std::string, std::int64_t> owed{{"P:1", 4611686018427387904}, {"T:乙", 700}};
    EXPECT_EQ(aging_totals("2026-01-01"), owed);
    EXPECT_EQ(debtors(), (std::map<std::string, std::int64_t>{{"P:1", 4611686018427387904}, {"乙", 700}}));
}

TEST_F(OpenTotals, TheDashboardsDebtorsOweWhatTheAgingOfEverythingOwedTodaySays) {
    migrate(db_);
    sql_write(db_, "INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, merged_into, status, "
                   "is_deleted, created_at, updated_at) VALUES (1, 'C1', '甲', 1, 0, 0, 0, 1, 0, '2025-01-01', '2025-01-01'), "
                   "(2, 'C2', '乙', 1, 0, 0, 1, 1, 0, '2025-01-01', '2025-01-01');");
    plant(R"(
  (1, 1, 'D1', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-01', '2025-03-01', 10000, 4000, 'PARTIAL', '2025-03-01'),
  (2, 2, 'D2', 'SAL_OUT', 1, '乙', 'P:2', '2025-03-02', '', 500, 0, 'OPEN', '2025-03-01'),
  (3, 3, 'D3', 'SAL_RET', 1, '散户', 'T:散户', '2025-06-02', '2025-06-02', -300, 0, 'OPEN', '2025-03-01'),
  (4, 4, 'D4', 'SAL_OUT', 1, '散户', 'T:散户', '2025-06-02', '下月底', 900, 0, 'OPEN', '2025-03-01'),
  (5, 5, 'D5', 'SAL_OUT', 1, '丁', 'T:丁', '2025-06-02', '2025-06-02', 300, 300, 'SETTLED', '2025-03-01'))");
    // P:1 owes 10000 - 4000 of its own plus the 500 of partner 2, which is merged into it. 散户 nets
    // 900 - 300 = 600 across a dated and an undated entry, and the fully settled 丁 appears in
    // neither report.
    const std::map<std::string, std::int64_t> owed{{"P:1", 6500}, {"T:散户", 600}};
    // The far-off date brings every planted entry into the aging, to match the dashboard, which is
    // asked with its own fixed date.
    EXPECT_EQ(aging_totals("9999-12-31"), owed);
    EXPECT_EQ(debtors(), (std::map<std::string, std::int64_t>{{"P:1", 6500}, {"散户", 600}}));
}

}  // namespace
