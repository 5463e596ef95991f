// The aging read from the open entries and the later settlements, keys folded afterwards,
// against the single statement that joins every entry to a table of merge chains and key
// mappings, over merged partners, old "C:" and "S:" keys, free-text counterparties, a
// reversed receipt, entries settled before, on and after the cut-off, voided and later
// entries and odd due dates; and the in-memory key fold against canonical_partner_key.
#include "reports/partner_key_fold.h"
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "masterdata/partner_key.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// S: keys map through the suppliers' rows of the partner map only: a customer's row
// with the same legacy number would otherwise give the key two mappings.
constexpr const char* kJoinedAging = R"(
WITH RECURSIVE merge_chain(src_id, root_id) AS (
  SELECT id, id FROM partner WHERE merged_into = 0
  UNION
  SELECT p.id, c.root_id FROM partner p JOIN merge_chain c ON p.merged_into = c.src_id
),
key_dim(key, dim) AS (
  SELECT 'P:' || src_id, 'P:' || root_id FROM merge_chain
  UNION ALL
  SELECT 'C:' || c.id, 'P:' || COALESCE(m.root_id, c.id) FROM customer c LEFT JOIN merge_chain m ON m.src_id = c.id
  UNION ALL
  SELECT 'S:' || l.legacy_id, 'P:' || COALESCE(m.root_id, l.partner_id)
  FROM partner_legacy_map l LEFT JOIN merge_chain m ON m.src_id = l.partner_id WHERE l.side = 'supplier'
),
t AS (
  SELECT COALESCE(k.dim, e.partner_key) AS folded, e.direction, e.partner_name, e.due_date,
         e.amount_cents - COALESCE((SELECT SUM(a.amount_cents) FROM settlement_allocation a
                                    JOIN settlement s ON s.id = a.settlement_id
                                    WHERE a.entry_id = e.id AND s.settled_on <= ?1), 0) AS outstanding
  FROM ar_ap_entry e LEFT JOIN key_dim k ON k.key = e.partner_key
  WHERE e.status <> 'VOIDED' AND e.biz_date <= ?1 AND (?2 = 0 OR e.direction = ?2)
)
SELECT folded,
       COALESCE(NULLIF((SELECT p.name FROM partner p WHERE folded LIKE 'P:%' AND p.id = CAST(substr(folded, 3) AS INTEGER)), ''),
                MAX(partner_name)),
       direction, SUM(outstanding),
       SUM(CASE WHEN due_date = '' OR due_date >= ?1 THEN outstanding ELSE 0 END),
       SUM(CASE WHEN due_date <> '' AND due_date < ?1 AND CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 1 AND 30 THEN outstanding ELSE 0 END),
       SUM(CASE WHEN due_date <> '' AND due_date < ?1 AND CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 31 AND 60 THEN outstanding ELSE 0 END),
       SUM(CASE WHEN due_date <> '' AND due_date < ?1 AND CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 61 AND 90 THEN outstanding ELSE 0 END),
       SUM(CASE WHEN due_date <> '' AND due_date < ?1 AND CAST(julianday(?1) - julianday(due_date) AS INTEGER) > 90 THEN outstanding ELSE 0 END)
FROM t WHERE outstanding <> 0 GROUP BY folded, direction
ORDER BY SUM(outstanding) DESC, folded, direction;)";

// GoogleTest builds a new fixture object for each test, so each one starts from its own mdb
// holding the rows of SetUp. The tests that add rows to these use other ids: entries from 100,
// settlements from 10 and partners from 20. New rows must keep clear of all of them.
class AgingFold : public ::testing::Test {
protected:
    void SetUp() override {
        // Partner 2 is merged into 4 and 4 into 1, so C:2 and P:2 need two steps to reach P:1, and
        // S:2 gets there from partner 4. Legacy number 1 is partner 1 as a customer but partner 5
        // as a supplier, so C:1 and S:1 must part. P:99 has no partner row and keeps its own key
        // and the entry's name. Partner 7 has an empty name, and so has its entry, so the name in
        // that row stays empty.
        sql_write(db(), R"sql(
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at) VALUES
  (1, 'C1', '甲', 0, 1, 0, '2025-01-01', '2025-01-01'),
  (2, 'C2', '乙（并入甲）', 0, 1, 0, '2025-01-01', '2025-01-01'),
  (3, 'C3', '丙', 0, 1, 0, '2025-01-01', '2025-01-01'),
  (7, 'C7', '', 0, 1, 0, '2025-01-01', '2025-01-01');
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, merged_into, status, is_deleted, created_at, updated_at) VALUES
  (1, 'C1', '甲', 1, 0, 0, 0, 1, 0, '2025-01-01', '2025-01-01'),
  (2, 'C2', '乙（并入甲）', 1, 0, 0, 4, 1, 0, '2025-01-01', '2025-01-01'),
  (3, 'C3', '丙', 1, 0, 0, 0, 1, 0, '2025-01-01', '2025-01-01'),
  (4, 'M4', '中间（并入甲）', 1, 1, 0, 1, 1, 0, '2025-01-01', '2025-01-01'),
  (5, 'S5', '供', 0, 1, 0, 0, 1, 0, '2025-01-01', '2025-01-01'),
  (7, 'C7', '', 1, 0, 0, 0, 1, 0, '2025-01-01', '2025-01-01');
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at) VALUES
  ('customer', 1, 1, 'C1', 'C1', '2025-01-01'),
  ('supplier', 1, 5, 'S1', 'S5', '2025-01-01'),
  ('supplier', 2, 4, 'S2', 'M4', '2025-01-01');
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, due_date, amount_cents, settled_cents, status, created_at) VALUES
  (1, 1, 'D1', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-01', '2025-03-31', 10000, 6000, 'PARTIAL', '2025-03-01'),
  (2, 2, 'D2', 'SAL_OUT', 1, '乙旧名', 'C:2', '2025-01-10', '2025-01-20', 5000, 0, 'OPEN', '2025-03-01'),
  (3, 3, 'D3', 'SAL_OUT', 1, '乙', 'P:2', '2025-02-01', '', 3000, 0, 'OPEN', '2025-03-01'),
  (4, 4, 'D4', 'SAL_RET', 1, '甲', 'C:1', '2025-03-05', '2025-03-05', -2000, 0, 'OPEN', '2025-03-01'),
  (5, 5, 'D5', 'PUR_IN', -1, '供', 'S:1', '2025-02-15', '2025-02-20', 7000, 7000, 'SETTLED', '2025-03-01'),
  (6, 6, 'D6', 'PUR_IN', -1, '中间', 'S:2', '2025-02-16', '2025-06-30', 900, 0, 'OPEN', '2025-03-01'),
  (7, 7, 'D7', 'SAL_OUT', 1, '散户张', 'T:散户张', '2025-03-02', '2025-13-45', 400, 0, 'OPEN', '2025-03-01'),
  (8, 8, 'D8', 'SAL_OUT', 1, '甲', 'P:1', '2025-03-03', '', 600, 0, 'VOIDED', '2025-03-01'),
  (9, 9, 'D9', 'SAL_OUT', 1, '甲', 'P:1', '2025-05-01', '', 800, 0, 'OPEN', '2025-03-01'),
  (10, 10, 'D10', 'SAL_OUT', 1, '丙', 'P:3', '2025-03-01', '', 100, 0, 'OPEN', '2025-03-01'),
  (11, 11, 'D11', 'SAL_RET', 1, '丙', 'C:3', '2025-03-01', '', -100, 0, 'OPEN', '2025-03-01'),
  (12, 12, 'D12', 'SAL_OUT', 1, '', 'P:7', '2025-03-01', '2024-11-01', 250, 0, 'OPEN', '2025-03-01'),
  (13, 13, 'D13', 'SAL_OUT', 1, '无档案', 'P:99', '2025-03-01', '2024-12-01', 130, 0, 'OPEN', '2025-03-01'),
  (14, 14, 'D14', 'PUR_IN', -1, '供', 'P:5', '2025-03-01', '2025-03-01', 3000, 0, 'OPEN', '2025-03-01'),
  (15, 15, 'D15', 'SAL_OUT', 1, '丙', 'P:3', '2025-03-01', '', 500, 500, 'SETTLED', '2025-03-01');
-- A receipt of D1 on 03-10 reversed on 03-20; another on 04-10 (after some cut-offs);
-- a payment of D5 and a receipt of D15 fully settling them on 03-15. The entries' stored
-- settled amounts and states are what those allocations leave.
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, note, created_at) VALUES
  (1, 'SK1', 1, 'P:1', '甲', 4000, '2025-03-10', 0, '', '2025-03-10'),
  (2, 'SK2', 1, 'P:1', '甲', -4000, '2025-03-20', 1, '撤销 SK1', '2025-03-20'),
  (3, 'SK3', 1, 'P:1', '甲', 6000, '2025-04-10', 0, '', '2025-04-10'),
  (4, 'FK1', -1, 'S:1', '供', 7000, '2025-03-15', 0, '', '2025-03-15'),
  (5, 'SK4', 1, 'P:3', '丙', 500, '2025-03-15', 0, '', '2025-03-15');
INSERT INTO settlement_allocation (settlement_id, entry_id, amount_cents, created_at) VALUES
  (1, 1, 4000, '2025-03-10'), (2, 1, -4000, '2025-03-20'), (3, 1, 6000, '2025-04-10'), (3, 2, 0, '2025-04-10'),
  (4, 5, 7000, '2025-03-15'), (5, 15, 500, '2025-03-15');
)sql");
    }
    Db& db() { return mdb.db(); }

    // Runs kJoinedAging as the reference. The date bound to ?1 limits both the entries and the
    // settlements, and is the day up to which overdue days are counted. Direction 0 lets both
    // directions through, while 1 or -1 keeps one. The rows stay in the statement's order: largest
    // total first, then key, then direction.
    std::vector<std::string> joined(int direction, const std::string& as_of) {
        std::vector<std::string> rows;
        db().read([&](sqlite3* conn) {
            Stmt st(conn, kJoinedAging);
            st.bind_text(1, as_of).bind_int(2, direction);
            while (st.step()) {
                std::string row;
                // The separator goes before each column but the first, which gives the nine fields
                // that folded() writes by hand.
                for (int c = 0; c < st.column_count(); ++c) row.append(c ? "|" : "").append(st.column_text(c));
                rows.push_back(row);
            }
        });
        return rows;
    }
    // Writes the service's rows in the column order of kJoinedAging's SELECT, so that both sides
    // compare as text. Vectors compare by position, so the right rows in another order fail too. A
    // column added on one side has to be added on the other.
    std::vector<std::string> folded(int direction, const std::string& as_of) {
        std::vector<std::string> rows;
        for (const AgingRow& r : ReportService(db()).ar_ap_aging(direction, as_of)) {
            rows.push_back(r.partner_key + "|" + r.partner_name + "|" + std::to_string(r.direction) + "|" +
                           std::to_string(r.total_cents) + "|" + std::to_string(r.not_due_cents) + "|" +
                           std::to_string(r.d1_30_cents) + "|" + std::to_string(r.d31_60_cents) + "|" +
                           std::to_string(r.d61_90_cents) + "|" + std::to_string(r.d90_plus_cents));
        }
        return rows;
    }

    MigratedDb mdb;
};

// Compares the two readings first, then holds some rows to literal figures, so that a mistake
// shared by both still shows. For P:1 on 03-12, D1 owes 10000 - 4000 = 6000 and D3, without a due
// date, 3000: 9000 not due. D4 gives -2000 at 7 days overdue and D2 5000 at 51 days, 12000 in all.
TEST_F(AgingFold, TheFoldedScansGiveTheJoinedStatementsRows) {
    // The days stand around the settlements: 03-12 falls between the receipt of D1 and its
    // reversal, 03-15 is the day D5 and D15 are settled, and 04-10 the day of the second receipt
    // of D1. D9 is dated 05-01, so of these days it counts on 12-31 alone.
    for (const std::string as_of : {"2025-02-28", "2025-03-12", "2025-03-14", "2025-03-15", "2025-03-31", "2025-04-05",
                                   "2025-04-10", "2025-04-30", "2025-12-31", ""}) {
        for (const int direction : {0, 1, -1}) {
            EXPECT_EQ(folded(direction, as_of), joined(direction, as_of)) << as_of << " direction " << direction;
        }
    }
    // On 03-12 the receipt still counts against D1; on 03-31 its reversal gives D1 back.
    EXPECT_EQ(folded(1, "2025-03-12"),
              (std::vector<std::string>{"P:1|甲|1|12000|9000|-2000|5000|0|0", "P:3|丙|1|500|500|0|0|0|0",
                                        "T:散户张|散户张|1|400|400|0|0|0|0", "P:7||1|250|0|0|0|0|250",
                                        "P:99|无档案|1|130|0|0|0|0|130"}));
    // Settled before, on and after the cut-off date: D15 owes nothing from 03-15 on, D5 the day before.
    EXPECT_EQ(folded(1, "2025-03-14")[1], "P:3|丙|1|500|500|0|0|0|0");
    // Entries that owe nothing are dropped one by one, before grouping, not by the group's total.
    // D15 is gone on this day, but D10 and D11 still owe 100 and -100, so P:3 keeps a row of
    // zeros, last because the totals run downwards.
    EXPECT_EQ(folded(1, "2025-03-15").back(), "P:3|丙|1|0|0|0|0|0|0");
    // D5 with 7000 is 22 days overdue and D14 with 3000 is 13, so both fall in the first bucket. A
    // day later the payment takes D5 away. The 900 of P:1 is D6, booked under S:2 and folded
    // through partner 4.
    EXPECT_EQ(folded(-1, "2025-03-14")[0], "P:5|供|-1|10000|0|10000|0|0|0");
    EXPECT_EQ(folded(-1, "2025-03-15"), (std::vector<std::string>{"P:5|供|-1|3000|0|3000|0|0|0", "P:1|甲|-1|900|900|0|0|0|0"}));
    // D1 falls due on the cut-off day itself and so is not overdue yet: 10000 + 3000 = 13000 not
    // due. D2 has reached 70 days and moved to the 61 to 90 bucket.
    EXPECT_EQ(folded(1, "2025-03-31")[0], "P:1|甲|1|16000|13000|-2000|0|5000|0");
    // D14 was due on 03-01, exactly 30 days before, the last day of the first bucket.
    EXPECT_EQ(folded(-1, "2025-03-31"), (std::vector<std::string>{"P:5|供|-1|3000|0|3000|0|0|0", "P:1|甲|-1|900|900|0|0|0|0"}));
}

// Every day of a sweep puts each due date below on every side of the 1, 30, 31, 60, 61,
// 90 and 91 days overdue bounds: dates with a time, out of range, short, in julian days or
// not dates at all land where julianday puts them, as in the joined statement; so does an
// entry partly paid before some cut-off dates and again after others.
TEST_F(AgingFold, EveryDueDateFallsInTheJoinedStatementsBucketOnEveryCutOffDate) {
    // Due dates are compared with the cut-off as text first, and only those that sort before it
    // are counted in days. E102, due 03-31 18:00, is thus not due on 03-31. On 04-01 it is a
    // quarter of a day over, which the cast cuts to 0, so it counts in the total but in no bucket,
    // and on 04-02 it enters the first one. E109 has an amount of 0 and must leave no trace.
    sql_write(db(), R"sql(
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, due_date, amount_cents, settled_cents, status, created_at) VALUES
  (100, 100, 'E100', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-03-01', 101, 0, 'OPEN', '2025-03-01'),
  (101, 101, 'E101', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-02-30', 103, 0, 'OPEN', '2025-03-01'),
  (102, 102, 'E102', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-03-31 18:00', 107, 0, 'OPEN', '2025-03-01'),
  (103, 103, 'E103', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-03-31T06:00:00', 109, 0, 'OPEN', '2025-03-01'),
  (104, 104, 'E104', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-4-1', 113, 0, 'OPEN', '2025-03-01'),
  (105, 105, 'E105', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2460767.5', 127, 0, 'OPEN', '2025-03-01'),
  (106, 106, 'E106', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '下月底', 131, 0, 'OPEN', '2025-03-01'),
  (107, 107, 'E107', 'PUR_IN', -1, '供', 'P:5', '2025-02-20', '2025-04-30', 137, 0, 'OPEN', '2025-03-01'),
  (108, 108, 'E108', 'SAL_OUT', 1, '散户李', 'T:散户李', '2025-03-20', '2025-04-15 12:00', 8000, 3000, 'PARTIAL', '2025-03-20'),
  (109, 109, 'E109', 'SAL_OUT', 1, '丙', 'P:3', '2025-02-20', '2025-03-15', 0, 0, 'OPEN', '2025-03-01');
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, note, created_at) VALUES
  (10, 'SK10', 1, 'T:散户李', '散户李', 1000, '2025-04-01', 0, '', '2025-04-01'),
  (11, 'SK11', 1, 'T:散户李', '散户李', 2000, '2025-05-01', 0, '', '2025-05-01');
INSERT INTO settlement_allocation (settlement_id, entry_id, amount_cents, created_at) VALUES
  (10, 108, 1000, '2025-04-01'), (11, 108, 2000, '2025-05-01');
)sql");
    // The sweep runs from 02-25 to 08-04, both included. That starts before E100 is due and ends
    // after E107, due 04-30, reaches 91 days on 07-30. A later due date meant to cross every bound
    // needs a longer sweep.
    const std::chrono::sys_days first{std::chrono::year{2025} / 2 / 25};
    for (std::chrono::sys_days day = first; day <= first + std::chrono::days{160}; day += std::chrono::days{1}) {
        const std::chrono::year_month_day ymd{day};
        char as_of[16];
        std::snprintf(as_of, sizeof as_of, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()));
        for (const int direction : {0, 1, -1}) {
            // ASSERT ends the test at the first day that differs; a fault would otherwise be
            // reported for up to 161 days in three directions.
            ASSERT_EQ(folded(direction, as_of), joined(direction, as_of)) << as_of << " direction " << direction;
        }
    }
    // Cut-offs that are not plain dates go through the same text comparison. julianday gives NULL
    // for 2025-5-1, so entries that sort before it stay in the total but in no bucket. Against
    // 2460800.5, E105 with its due date of 2460767.5 sorts earlier and is 33 days overdue.
    for (const std::string as_of : {"2025-04-30 12:00", "2025-02-30", "2025-5-1", "now", "2460800.5"}) {
        EXPECT_EQ(folded(0, as_of), joined(0, as_of)) << as_of;
    }
    // Paid 1,000 on 04-01 and 2,000 on 05-01: owed in full the day before, less each payment from its day on.
    const auto owed_by_li = [&](const std::string& as_of) {
        for (const std::string& row : folded(1, as_of)) {
            // The bar after the key makes this match the whole key and not a longer one that
            // begins the same way.
            if (row.starts_with("T:散户李|")) return row;
        }
        // Both returns must deduce the same type, so this is a std::string and not a literal. With
        // no row for the key, the comparison fails against an empty text.
        return std::string();
    };
    // The entry is stored with 3000 already settled, so 8000 comes out only if both payments,
    // dated after this day, are left out.
    EXPECT_EQ(owed_by_li("2025-03-31"), "T:散户李|散户李|1|8000|8000|0|0|0|0");
    EXPECT_EQ(owed_by_li("2025-04-15"), "T:散户李|散户李|1|7000|7000|0|0|0|0");
    // The due date is 04-15 12:00, so 04-17 is 1.5 days later, cut to 1: the first day on which
    // the amount is in a bucket. On 04-16 half a day would be cut to 0.
    EXPECT_EQ(owed_by_li("2025-04-17"), "T:散户李|散户李|1|7000|0|7000|0|0|0");
    EXPECT_EQ(owed_by_li("2025-05-01"), "T:散户李|散户李|1|5000|0|5000|0|0|0");
}

TEST_F(AgingFold, TheFoldInMemoryFoldsLikeCanonicalPartnerKey) {
    // Partners 20 and 21 are merged into each other, and 22 into a partner that does not exist.
    // The chains of kJoinedAging start from unmerged partners and never reach these three, so the
    // fold is held against canonical_partner_key here instead.
    sql_write(db(), "INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, merged_into, status, "
                    "is_deleted, created_at, updated_at) VALUES (20, 'X20', '环一', 1, 0, 0, 21, 1, 0, '2025-01-01', "
                    "'2025-01-01'), (21, 'X21', '环二', 1, 0, 0, 20, 1, 0, '2025-01-01', '2025-01-01'), (22, 'X22', '悬空', "
                    "0, 1, 0, 404, 1, 0, '2025-01-01', '2025-01-01');");
    db().read([&](sqlite3* conn) {
        const PartnerKeyFold fold(conn);
        // Besides merged and plain keys, the list has keys whose number has no row on that side,
        // such as C:5 and S:3, and malformed ones: a prefix without a number, a number that is not
        // one, an unknown prefix and no key at all.
        for (const std::string key : {"P:1", "P:2", "P:4", "P:99", "C:1", "C:2", "C:5", "C:99", "S:1", "S:2", "S:3", "P:20",
                                      "P:22", "C:20", "T:散户张", "T:", "P:", "P:x1", "X:1", ""}) {
            EXPECT_EQ(fold.fold(key), canonical_partner_key(conn, key)) << key;
        }
        // A name is found through a P: key with a partner row. A missing partner and a free-text
        // key both give an empty name, even where the text equals a partner's name.
        EXPECT_EQ(fold.partner_name("P:1"), "甲");
        EXPECT_EQ(fold.partner_name("P:99"), "");
        EXPECT_EQ(fold.partner_name("T:甲"), "");
    });
}

}  // namespace
