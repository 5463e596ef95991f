// The goods-flow and inventory-summary figures read from either side of the period (the
// rows before it, or the stored balance less the rows from its start on) against the
// plain statement that sums every ledger row with conditional sums, over a ledger whose
// ids do not follow time, with rows on the period's edges, amount-only rows and a
// deleted item; and the other in/out summary's order and document filter.
#include "reports/report_service.h"
#include "reports/stock_flow_query.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "ledger_fixture.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// The plain statements: every ledger row of the item and warehouse, summed by class.
constexpr const char* kPlainGoodsFlow = R"(
SELECT item_id, item_code, item_name, unit, warehouse_code, warehouse_name, opening_qty, in_qty, out_qty,
       opening_qty + in_qty - out_qty, in_amount, out_amount, adjust_amount FROM (
SELECT i.id AS item_id, i.code AS item_code, i.name AS item_name, i.unit AS unit, w.code AS warehouse_code,
       w.name AS warehouse_name,
       SUM(CASE WHEN l.biz_time < ?1 THEN l.qty ELSE 0 END) AS opening_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.qty ELSE 0 END) AS in_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.qty ELSE 0 END) AS out_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.amount_cents ELSE 0 END) AS in_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.amount_cents ELSE 0 END) AS out_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty = 0 THEN l.amount_cents ELSE 0 END) AS adjust_amount
FROM stock_ledger l JOIN item i ON i.id = l.item_id JOIN warehouse w ON w.id = l.warehouse_id
WHERE (?3 = 0 OR l.warehouse_id = ?3) AND (?4 = 0 OR l.item_id = ?4)
GROUP BY i.id, w.id)
WHERE opening_qty <> 0 OR in_qty <> 0 OR out_qty <> 0 OR in_amount <> 0 OR out_amount <> 0 OR adjust_amount <> 0
ORDER BY item_code, warehouse_code;)";

// Takes the same four parameters as the goods-flow statement but groups by item alone, so with ?3
// = 0 the rows of both warehouses fall into one figure. ?1 is compared with the full time and ?2
// with the day part only, which keeps a row at 2025-03-31 18:00:00 inside a period ending
// 2025-03-31. An empty ?1 sorts before any time, so the opening is zero and no row is cut off at
// the start. An item whose opening, movement and adjustment figures are all zero is left out.
constexpr const char* kPlainInventorySummary = R"(
SELECT item_id, item_code, item_name, unit, opening_qty, in_qty, out_qty, opening_qty + in_qty - out_qty,
       opening_amount, in_amount, out_amount, adjust_amount, opening_amount + in_amount - out_amount + adjust_amount FROM (
SELECT i.id AS item_id, i.code AS item_code, i.name AS item_name, i.unit AS unit,
       SUM(CASE WHEN l.biz_time < ?1 THEN l.qty ELSE 0 END) AS opening_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.qty ELSE 0 END) AS in_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.qty ELSE 0 END) AS out_qty,
       SUM(CASE WHEN l.biz_time < ?1 THEN l.amount_cents ELSE 0 END) AS opening_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.amount_cents ELSE 0 END) AS in_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.amount_cents ELSE 0 END) AS out_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty = 0 THEN l.amount_cents ELSE 0 END) AS adjust_amount
FROM stock_ledger l JOIN item i ON i.id = l.item_id
WHERE (?3 = 0 OR l.warehouse_id = ?3) AND (?4 = 0 OR l.item_id = ?4)
GROUP BY i.id )
WHERE opening_qty <> 0 OR in_qty <> 0 OR out_qty <> 0 OR opening_amount <> 0 OR in_amount <> 0 OR out_amount <> 0
   OR adjust_amount <> 0
ORDER BY item_code;)";

// Runs one of the plain statements and turns each result row into one text, its columns joined by
// "|" in select order. The text_of overloads below must write their fields in that same order, or
// equal figures would compare as different.
std::vector<std::string> plain_rows(Db& db, const char* sql, const ReportFilter& f) {
    std::vector<std::string> rows;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, sql);
        // The start gets a midnight time because ?1 is compared with the whole biz_time; a row at
        // 2025-03-01 00:00:00 then belongs to the period and not to the opening. An empty start
        // stays empty, which the statements read as no lower bound.
        st.bind_text(1, f.from.empty() ? "" : f.from + " 00:00:00").bind_text(2, f.to);
        st.bind_int(3, f.warehouse_id).bind_int(4, f.item_id);
        while (st.step()) {
            std::string row;
            // The separator goes in front of each column but the first, so an empty text column
            // still leaves its place visible between two bars.
            for (int c = 0; c < st.column_count(); ++c) row.append(c ? "|" : "").append(st.column_text(c));
            rows.push_back(row);
        }
    });
    return rows;
}

// Writes the fields in the order of the kPlainGoodsFlow select list. closing_qty comes tenth and
// is held against opening plus in less out as SQL works it out, so a wrong closing figure fails
// even when its three parts are right.
std::string text_of(const GoodsFlowRow& r) {
    return std::to_string(r.item_id) + "|" + r.item_code + "|" + r.item_name + "|" + r.unit + "|" + r.warehouse_code + "|" +
           r.warehouse_name + "|" + std::to_string(r.opening_qty) + "|" + std::to_string(r.in_qty) + "|" +
           std::to_string(r.out_qty) + "|" + std::to_string(r.closing_qty) + "|" + std::to_string(r.in_amount_cents) +
           "|" + std::to_string(r.out_amount_cents) + "|" + std::to_string(r.adjust_amount_cents);
}

// Follows the select list of kPlainInventorySummary. The last field, the closing amount, must
// equal opening plus in less out plus the adjustment, so the amount-only rows count in it although
// they move no quantity.
std::string text_of(const InventorySummaryRow& r) {
    return std::to_string(r.item_id) + "|" + r.item_code + "|" + r.item_name + "|" + r.unit + "|" +
           std::to_string(r.opening_qty) + "|" + std::to_string(r.in_qty) + "|" + std::to_string(r.out_qty) + "|" +
           std::to_string(r.closing_qty) + "|" + std::to_string(r.opening_amount_cents) + "|" +
           std::to_string(r.in_amount_cents) + "|" + std::to_string(r.out_amount_cents) + "|" +
           std::to_string(r.adjust_amount_cents) + "|" + std::to_string(r.closing_amount_cents);
}

// Picks the text_of overload by row type; the overloads have to be declared above this template to
// be found. The order of the rows is kept, so comparing two results also checks their sorting.
template <typename Row>
std::vector<std::string> texts(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(text_of(r));
    return out;
}

// GoogleTest builds a new fixture object, with its own mdb, for each test and runs SetUp again.
// That is why the tests below can renumber or delete ledger rows without undoing it.
class StockFlowQuery : public ::testing::Test {
protected:
    // The steps depend on each other: items and warehouses first, then the ledger rows that name
    // them, and last the balances, which are summed from those ledger rows.
    void SetUp() override {
        // The plain statements use inner joins on item and warehouse, so a ledger row shows up in
        // their figures only if its item and warehouse exist here.
        sql_write(db(), kLedgerItemsAndWarehouse);
        // Times on the edges of March, and others spread over half a year; inserted in a
        // shuffled order so that ids do not follow time.
        std::mt19937 random(18);
        // The fixed seed makes the generator repeat its numbers from run to run. std::shuffle may
        // still order them differently under another standard library, which does no harm as long
        // as tests compare with figures computed from the same rows and not with written-out
        // numbers.
        std::vector<std::string> times = half_year_times(random, 240);
        std::shuffle(times.begin(), times.end(), random);
        // No id is named in the column list, so the database assigns it on insert. The document
        // numbers serve only to fill their columns: the plain flow statements do not join
        // doc_header.
        std::string sql = "INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, "
                          "amount_cents, created_at) VALUES ";
        for (std::size_t i = 0; i < times.size(); ++i) {
            const int item = 1 + static_cast<int>(random() % 3);
            const int warehouse = 1 + static_cast<int>(random() % 2);
            const int kind = static_cast<int>(random() % 5);  // 0-1 in, 2-3 out, 4 amount only
            // Quantities are whole multiples of 10,000: a draw of 4 for an incoming row gives
            // 50,000, a draw of 2 for an outgoing one gives -30,000. The generator returns an
            // unsigned number, so the cast must come before the minus sign; negating first would
            // wrap to a huge positive value where the type is narrower than 64 bits.
            const std::int64_t qty = kind < 2 ? (1 + random() % 9) * 10'000 : kind < 4 ? -static_cast<std::int64_t>(1 + random() % 5) * 10'000 : 0;
            // An amount-only row gets 700 to 1,599, never zero, so it always leaves a trace in the
            // adjustment. Other amounts follow the sign of the quantity: 50,000 gives 3,500 and
            // -30,000 gives -2,100, with no remainder lost because the quantity divides by 100.
            const std::int64_t amount = qty == 0 ? static_cast<std::int64_t>(random() % 900) - 300 + 1000 : qty / 100 * 7;
            sql += (i ? ", (" : "(") + std::to_string(i + 1) + ", " + std::to_string(i + 1) + ", 'X', '" + times[i] + "', " +
                   std::to_string(warehouse) + ", " + std::to_string(item) + ", " + std::to_string(qty) + ", " +
                   std::to_string(amount) + ", '2025-01-01 08:00:00')";
        }
        sql_write(db(), sql + ";");
        // The stored-balance way of finding the opening holds only if the balance equals the sum
        // of all ledger rows of its warehouse and item. Say that sum is 120,000 and the rows from
        // the period's start on make 50,000: the opening is then 70,000, the same as adding up the
        // earlier rows. A test that changes quantities in the ledger has to rebuild this table
        // before using that source.
        sql_write(db(), "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
                        "SELECT warehouse_id, item_id, SUM(qty), SUM(amount_cents), '2025-06-30 00:00:00' "
                        "FROM stock_ledger GROUP BY warehouse_id, item_id;");
    }
    Db& db() { return mdb.db(); }

    MigratedDb mdb;
};

// For each filter the two plain statements give the expected rows once, and both queries must then
// return the same rows in the same order whichever source they are told to use.
TEST_F(StockFlowQuery, EveryOpeningSourceGivesThePlainStatementsFigures) {
    // The filters cover open and closed periods, a reversed one, and single items and warehouses.
    // Dates are compared as text, so the shortened pair also has a definite meaning: from 2025-03
    // takes in all of March, and up to 2025-04-1 takes in 1 to 9 April, since 2025-04-09 sorts
    // before 2025-04-1 and 2025-04-10 after it.
    struct Case {
        ReportFilter filter;
    } const cases[] = {
        {{}},
        {{.from = "2025-03-01", .to = "2025-03-31"}},
        {{.from = "2025-03-01"}},
        {{.to = "2025-03-31"}},
        {{.from = "2025-06-01", .to = "2025-06-30"}},
        {{.from = "2025-01-01", .to = "2025-01-31"}},
        {{.from = "2025-07-01"}},
        {{.from = "2025-04-01", .to = "2025-03-01"}},
        {{.from = "2025-03", .to = "2025-04-1"}},
        {{.from = "2025-03-01", .to = "2025-03-31", .item_id = 2}},
        {{.from = "2025-03-01", .to = "2025-03-31", .warehouse_id = 2}},
        {{.from = "2025-02-01", .item_id = 3, .warehouse_id = 1}},
        {{.from = "2025-02-01", .item_id = 99}},
    };
    for (const Case& c : cases) {
        const ReportFilter& f = c.filter;
        const std::string label = "from '" + f.from + "' to '" + f.to + "' item " + std::to_string(f.item_id) +
                                  " warehouse " + std::to_string(f.warehouse_id);
        const std::vector<std::string> goods = plain_rows(db(), kPlainGoodsFlow, f);
        const std::vector<std::string> summary = plain_rows(db(), kPlainInventorySummary, f);
        // Guards against two empty lists agreeing. Item 99 has no ledger rows at all. The reversed
        // period holds no row either, so a goods-flow line remains there only through a nonzero
        // opening quantity, which random rows do not guarantee.
        if (f.item_id != 99 && f.from != "2025-07-01" && f.from != "2025-04-01") {
            EXPECT_FALSE(goods.empty()) << label;
        }
        for (const OpeningSource source :
             {OpeningSource::EarlierRows, OpeningSource::StoredBalance, OpeningSource::LaterRowsRange,
              OpeningSource::SingleScan, OpeningSource::Cheaper}) {
            // Kept as a number so that a failure message can name the source.
            const int side = static_cast<int>(source);
            db().read([&](sqlite3* conn) {
                EXPECT_EQ(texts(query_goods_flow(conn, f, source)), goods) << label << ", source " << side;
                EXPECT_EQ(texts(query_inventory_summary(conn, f, source)), summary) << label << ", source " << side;
            });
        }
    }
}

// Checks only the choice of source, not the figures. The ids are first moved up by 100000 so that
// a new rank cannot meet an id still in use; each row then gets its place in time, the third
// earliest becoming id 3. Rows of equal time are told apart by their ids.
TEST_F(StockFlowQuery, TheCheapestSourceFollowsWhereThePeriodLiesAndHowLongItIs) {
    // Ids in time order, as approvals write them.
    sql_write(db(), "UPDATE stock_ledger SET id = id + 100000; "
                    "UPDATE stock_ledger SET id = (SELECT COUNT(*) FROM stock_ledger o WHERE o.biz_time < stock_ledger.biz_time "
                    "OR (o.biz_time = stock_ledger.biz_time AND o.id <= stock_ledger.id));");
    // The period's own rows are needed from either side, which decides the one-item cases. From
    // February to June the earlier side would read all six months and the balance side only the
    // five from February on; from January to April the earlier side reads four months against six.
    struct Case {
        ReportFilter filter;
        OpeningSource expected;
    } const cases[] = {
        // A few days at either end: the nearer side, the later rows as their id range; so
        // for the newest month of six, whose rows are a sixth of the ledger.
        {{.from = "2025-06-21", .to = "2025-06-30"}, OpeningSource::LaterRowsRange},
        {{.from = "2025-06-25"}, OpeningSource::LaterRowsRange},
        {{.from = "2025-06-01", .to = "2025-06-30"}, OpeningSource::LaterRowsRange},
        {{.from = "2025-01-01", .to = "2025-01-10"}, OpeningSource::EarlierRows},
        {{.to = "2025-01-05"}, OpeningSource::EarlierRows},
        // A month in the middle, or more than half the ledger from the period's start on:
        // every row in table order.
        {{.from = "2025-03-01", .to = "2025-03-31"}, OpeningSource::SingleScan},
        {{.from = "2025-02-01"}, OpeningSource::SingleScan},
        {{.to = "2025-06-30"}, OpeningSource::SingleScan},
        {{}, OpeningSource::SingleScan},
        // One item's rows go through the index, from the side with fewer rows.
        {{.from = "2025-02-01", .to = "2025-06-30", .item_id = 2}, OpeningSource::StoredBalance},
        {{.from = "2025-01-01", .to = "2025-04-30", .item_id = 2}, OpeningSource::EarlierRows},
    };
    for (const Case& c : cases) {
        db().read([&](sqlite3* conn) {
            EXPECT_EQ(cheaper_opening_source(conn, c.filter), c.expected) << c.filter.from << " " << c.filter.to;
        });
    }
}

// Five approved documents count, one voided and one purchase document must not. The expected order
// puts GIFT, LOSS and OTHER first, then the empty category, and the unlisted ZZZ last, so it is
// neither alphabetical nor the order of insertion.
TEST_F(StockFlowQuery, OtherFlowSummaryCountsApprovedOtherDocumentsByCategoryRank) {
    // The ledger is emptied first so that the figures come from these nine rows alone. Document 4
    // has its header in warehouse 1 and dated 1 March, but one of its lines lies in warehouse 2 on
    // 1 April; it shows whether filters go by the ledger row or by the header.
    sql_write(db(), R"sql(
DELETE FROM stock_ledger;
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, biz_category, status, created_at)
VALUES (1, 'D1', 'OTH_IN', '2025-03-01', 1, 'OTHER', 'APPROVED', '2025-03-01 08:00:00'),
       (2, 'D2', 'OTH_IN', '2025-03-01', 1, 'GIFT', 'APPROVED', '2025-03-01 08:00:00'),
       (3, 'D3', 'OTH_OUT', '2025-03-01', 1, 'ZZZ', 'APPROVED', '2025-03-01 08:00:00'),
       (4, 'D4', 'OTH_OUT', '2025-03-01', 1, 'LOSS', 'APPROVED', '2025-03-01 08:00:00'),
       (5, 'D5', 'OTH_IN', '2025-03-01', 1, '', 'APPROVED', '2025-03-01 08:00:00'),
       (6, 'D6', 'OTH_IN', '2025-03-01', 1, 'GIFT', 'VOIDED', '2025-03-01 08:00:00'),
       (7, 'D7', 'PUR_IN', '2025-03-01', 1, '', 'APPROVED', '2025-03-01 08:00:00');
INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, created_at)
VALUES (1, 1, 'OTH_IN', '2025-03-01 09:00:00', 1, 1, 10000, 100, '2025-03-01'),
       (2, 2, 'OTH_IN', '2025-03-01 09:00:00', 1, 1, 20000, 200, '2025-03-01'),
       (3, 3, 'OTH_OUT', '2025-03-01 09:00:00', 1, 1, -10000, -300, '2025-03-01'),
       (4, 4, 'OTH_OUT', '2025-03-01 09:00:00', 1, 1, -30000, -900, '2025-03-01'),
       (4, 5, 'OTH_OUT', '2025-04-01 00:00:00', 2, 1, -10000, -300, '2025-03-01'),
       (5, 6, 'OTH_IN', '2025-03-01 09:00:00', 1, 1, 10000, 50, '2025-03-01'),
       (6, 7, 'OTH_IN', '2025-03-01 09:00:00', 1, 1, 10000, 70, '2025-03-01'),
       (6, 7, 'REVERSE', '2025-03-02 09:00:00', 1, 1, -10000, -70, '2025-03-01'),
       (7, 8, 'PUR_IN', '2025-03-01 09:00:00', 1, 1, 10000, 80, '2025-03-01');
)sql");
    ReportService reports(db());
    // Writes category, in quantity, in amount, out quantity and out amount; the outgoing figures
    // are expected as positive numbers although the ledger stores them negative.
    auto summary = [&](const ReportFilter& f) {
        std::vector<std::string> rows;
        for (const OtherFlowSummaryRow& r : reports.other_flow_summary(f)) {
            rows.push_back(r.category + "|" + std::to_string(r.in_qty) + "|" + std::to_string(r.in_amount_cents) + "|" +
                           std::to_string(r.out_qty) + "|" + std::to_string(r.out_amount_cents));
        }
        return rows;
    };
    // LOSS adds both lines of document 4: 30,000 and 10,000 make 40,000, and 900 and 300 make
    // 1,200. GIFT stays at 20,000 because the voided document 6 is left out together with its
    // reversal.
    EXPECT_EQ(summary({}), (std::vector<std::string>{"GIFT|20000|200|0|0", "LOSS|0|0|40000|1200", "OTHER|10000|100|0|0",
                                                     "|10000|50|0|0", "ZZZ|0|0|10000|300"}));
    // The line at midnight on 1 April falls outside, leaving 30,000 and 900. The index relies on
    // GIFT still being the first row.
    EXPECT_EQ(summary({.to = "2025-03-31"})[1], "LOSS|0|0|30000|900");
    // The same midnight line is inside a period that starts and ends on its day, although its
    // document is dated 1 March.
    EXPECT_EQ(summary({.from = "2025-04-01", .to = "2025-04-01"}), std::vector<std::string>{"LOSS|0|0|10000|300"});
    // The warehouse is that of the ledger row, since the header of document 4 names warehouse 1.
    EXPECT_EQ(summary({.warehouse_id = 2}), std::vector<std::string>{"LOSS|0|0|10000|300"});
    EXPECT_EQ(summary({.biz_category = "GIFT"}), std::vector<std::string>{"GIFT|20000|200|0|0"});
    // The only row in these days is the reversal of the voided document, so nothing may be listed.
    EXPECT_EQ(summary({.from = "2025-03-02", .to = "2025-03-31"}), std::vector<std::string>{});
    // A start of 2025-03 sorts before 2025-03-01, so the rows of that day count and all five
    // categories remain.
    EXPECT_EQ(summary({.from = "2025-03", .to = "2025-03-01"}).size(), 5u);
}

}  // namespace
