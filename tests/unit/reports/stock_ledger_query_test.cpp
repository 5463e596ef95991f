// The stock-ledger page and totals against the plain statements with every condition
// written as "(? = '' OR …)", over half a year of rows whose ids follow time except for
// late rows written for earlier days (the largest ids carry March and January times),
// with rows on the period's edges, amount-only rows and documents of two categories.
// Short periods are walked through their id range, long ones through the whole table;
// both must list and sum exactly the rows the plain statements do.
#include "reports/report_service.h"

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

// Each ? is a parameter of its own, numbered from left to right, and the filters use them in
// pairs: the first asks whether the filter is set, the second applies it. A flow of 1 keeps
// positive quantities and -1 negative ones, as -30,000 times -1 is above zero; amount-only rows
// give zero and drop out under either. A missing category is treated as an empty one.
constexpr const char* kPlainConditions = R"( WHERE (? = '' OR substr(l.biz_time, 1, 10) >= ?)
  AND (? = '' OR substr(l.biz_time, 1, 10) <= ?) AND (? = 0 OR l.item_id = ?) AND (? = 0 OR l.warehouse_id = ?)
  AND (? = 0 OR l.qty * ? > 0) AND (? = '' OR COALESCE(h.biz_category, '') = ?))";

// Binds each value twice to fill the pairs of kPlainConditions, in their order there. Numbers 1 to
// 12 are used up here, so a statement that adds placeholders must put them after the conditions
// and count from 13.
void bind_plain(Stmt& st, const ReportFilter& f) {
    st.bind_text(1, f.from).bind_text(2, f.from).bind_text(3, f.to).bind_text(4, f.to);
    st.bind_int(5, f.item_id).bind_int(6, f.item_id).bind_int(7, f.warehouse_id).bind_int(8, f.warehouse_id);
    st.bind_int(9, f.flow).bind_int(10, f.flow).bind_text(11, f.biz_category).bind_text(12, f.biz_category);
}

// Gives the expected page, newest id first and not newest time first, so a late row for an earlier
// day comes before rows with later times. The select list has to match the field order of text_of
// for LedgerDetailRow.
std::vector<std::string> plain_page(const Db& db, const ReportFilter& f) {
    std::vector<std::string> rows;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, std::string(R"(SELECT l.id, l.biz_time, l.biz_type, h.doc_no, h.doc_date, i.code, i.name, w.name,
       l.qty, l.amount_cents, COALESCE(h.biz_category, '') FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id
       JOIN item i ON i.id = l.item_id JOIN warehouse w ON w.id = l.warehouse_id)") +
                          kPlainConditions + " ORDER BY l.id DESC LIMIT ? OFFSET ?;");
        bind_plain(st, f);
        // SQLite takes a negative LIMIT as no limit, so a filter limit of 0 lists all matching
        // rows; the offset applies all the same.
        st.bind_int(13, f.limit > 0 ? f.limit : -1).bind_int(14, f.offset);
        while (st.step()) {
            std::string row;
            for (int c = 0; c < st.column_count(); ++c) row.append(c ? "|" : "").append(st.column_text(c));
            rows.push_back(row);
        }
    });
    return rows;
}

// Leaves out limit and offset: the totals cover all rows that match the filter, not just those on
// the page. With no match SUM yields null, which COALESCE turns into 0, so the result reads 0|0|0.
std::string plain_totals(const Db& db, const ReportFilter& f) {
    std::string totals;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, std::string("SELECT COUNT(*), COALESCE(SUM(l.qty), 0), COALESCE(SUM(l.amount_cents), 0) "
                                  "FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id") + kPlainConditions + ";");
        bind_plain(st, f);
        // One step is enough, because an aggregate without GROUP BY returns exactly one row even
        // when nothing matches.
        st.step();
        totals = st.column_text(0) + "|" + st.column_text(1) + "|" + st.column_text(2);
    });
    return totals;
}

std::string text_of(const LedgerDetailRow& r) {
    return std::to_string(r.id) + "|" + r.biz_time + "|" + r.biz_type + "|" + r.doc_no + "|" + r.doc_date + "|" +
           r.item_code + "|" + r.item_name + "|" + r.warehouse_name + "|" + std::to_string(r.qty) + "|" +
           std::to_string(r.amount_cents) + "|" + r.biz_category;
}

std::vector<std::string> texts(const std::vector<LedgerDetailRow>& rows) {
    std::vector<std::string> out;
    for (const LedgerDetailRow& r : rows) out.push_back(text_of(r));
    return out;
}

// Uses the order of plain_totals: count, quantity, amount.
std::string text_of(const ReportTotals& t) {
    return std::to_string(t.count) + "|" + std::to_string(t.qty) + "|" + std::to_string(t.amount_cents);
}

class StockLedgerQuery : public ::testing::Test {
protected:
    // Builds one document and one ledger row for each time, linked by the same number, so the join
    // to doc_header finds exactly one header per row.
    void SetUp() override {
        sql_write(db(), kLedgerItemsAndWarehouse);
        // Sorted times get ids in time order; the last few are written late for earlier days.
        std::mt19937 random(17);
        std::vector<std::string> times = half_year_times(random, 600);
        std::sort(times.begin(), times.end());
        // These must be appended after the sort. They take the three largest ids while their times
        // lie far back, so a period's rows cannot be found from the ids of its first and last
        // on-time rows alone.
        for (const char* late : {"2025-03-20 09:00:00", "2025-01-05 09:00:00", "2025-03-31 18:00:00"}) times.push_back(late);
        std::string docs = "INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, biz_category, status, "
                           "created_at) VALUES ";
        std::string rows = "INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
                           "qty, amount_cents, created_at) VALUES ";
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            // Out of seven rows the first is GIFT, the second LOSS and the other five have no
            // category, so rows 0 and 7 are both GIFT.
            const char* category = i % 7 == 0 ? "GIFT" : i % 7 == 1 ? "LOSS" : "";
            docs += (i ? ", (" : "(") + n + ", 'D" + n + "', 'OTH_IN', '" + times[i].substr(0, 10) + "', 1, '" + category +
                    "', 'APPROVED', '2025-01-01 08:00:00')";
            const int item = 1 + static_cast<int>(random() % 3);
            const int warehouse = 1 + static_cast<int>(random() % 2);
            const int kind = static_cast<int>(random() % 5);  // 0-1 in, 2-3 out, 4 amount only
            // The cast comes before the minus sign because the generator's numbers are unsigned.
            // Kind 4 leaves the quantity at zero, and the next line then gives the row a fixed
            // amount.
            const std::int64_t qty = kind < 2 ? (1 + random() % 9) * 10'000 : kind < 4 ? -static_cast<std::int64_t>(1 + random() % 5) * 10'000 : 0;
            const std::int64_t amount = qty == 0 ? 700 : qty / 100 * 7;
            // Ids run 1000, 1003, 1006 and so on. The gaps keep them apart from the document
            // numbers and mean that an id range holds fewer rows than its width suggests.
            rows += (i ? ", (" : "(") + std::to_string(1000 + 3 * i) + ", " + n + ", " + n + ", 'OTH_IN', '" + times[i] +
                    "', " + std::to_string(warehouse) + ", " + std::to_string(item) + ", " + std::to_string(qty) + ", " +
                    std::to_string(amount) + ", '2025-01-01 08:00:00')";
        }
        // Headers go in before the ledger rows that refer to them.
        sql_write(db(), docs + ";");
        sql_write(db(), rows + ";");
    }
    Db& db() { return mdb.db(); }

    MigratedDb mdb;
};

// Each filter is checked through both ways the service offers: rows and totals asked for
// separately, and the two together in one page.
TEST_F(StockLedgerQuery, PagesAndTotalsListAndSumThePlainStatementsRows) {
    // A limit of 0 asks for all rows. The shortened pair 2025-03 to 2025-03-1 is compared as text
    // and means 1 to 9 March, as 2025-03-10 sorts after 2025-03-1. The reversed period and item 99
    // match nothing and must give an empty list with zero totals.
    const ReportFilter cases[] = {
        {},
        {.from = "2025-03-01", .to = "2025-03-31"},
        {.from = "2025-03-01", .to = "2025-03-31", .limit = 0},
        {.from = "2025-03-01", .to = "2025-03-31", .limit = 10, .offset = 95},
        {.from = "2025-01-01", .to = "2025-01-10", .limit = 0},
        {.from = "2025-06-01", .to = "2025-06-30"},
        {.from = "2025-06-10"},
        {.to = "2025-01-04", .limit = 0},
        {.from = "2025-02-01", .to = "2025-05-31", .limit = 0},
        {.from = "2025-04-01", .to = "2025-03-01"},
        {.from = "2025-03", .to = "2025-03-1", .limit = 0},
        {.from = "2025-07-01", .to = "2025-07-31"},
        {.from = "2025-03-01", .to = "2025-03-31", .item_id = 2, .limit = 0},
        {.from = "2025-03-01", .to = "2025-03-31", .warehouse_id = 2, .flow = -1, .limit = 0},
        {.from = "2025-03-01", .to = "2025-03-31", .flow = 1, .biz_category = "GIFT", .limit = 0},
        {.from = "2025-03-10", .to = "2025-03-20", .item_id = 3, .warehouse_id = 1, .limit = 0},
        {.from = "2025-03-01", .to = "2025-03-31", .item_id = 99},
    };
    ReportService reports(db());
    for (const ReportFilter& f : cases) {
        const std::string label = "from '" + f.from + "' to '" + f.to + "' item " + std::to_string(f.item_id) +
                                  " warehouse " + std::to_string(f.warehouse_id) + " flow " + std::to_string(f.flow) +
                                  " category '" + f.biz_category + "' limit " + std::to_string(f.limit) + " offset " +
                                  std::to_string(f.offset);
        const std::vector<std::string> expected = plain_page(db(), f);
        const std::string expected_totals = plain_totals(db(), f);
        const LedgerPage page = reports.stock_ledger_page(f);
        EXPECT_EQ(texts(reports.stock_ledger(f)), expected) << label;
        EXPECT_EQ(texts(page.rows), expected) << label;
        EXPECT_EQ(text_of(reports.stock_ledger_totals(f)), expected_totals) << label;
        EXPECT_EQ(text_of(page.totals), expected_totals) << label;
    }
    // The late rows count in their own month.
    const std::vector<std::string> march = plain_page(db(), {.from = "2025-03-01", .to = "2025-03-31", .limit = 2});
    // Stops the test here if a row is missing, before march[0] and march[1] are read.
    ASSERT_EQ(march.size(), 2u);
    EXPECT_NE(march[0].find("|2025-03-31 18:00:00|"), std::string::npos);
    EXPECT_NE(march[1].find("|2025-03-20 09:00:00|"), std::string::npos);
}

}  // namespace
