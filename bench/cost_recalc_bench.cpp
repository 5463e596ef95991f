// The cost recalculation over 1,000,000 stock-ledger rows of 2,000 items in two
// warehouses, beside a bare scan of the same replay statement in the same run.
// The ledger is written directly by SQL in one transaction, valued the way approval values
// it (receipts at their line amount, issues and transfers at the moving average, returns
// of issues back at their cost), with balances that agree, so the recalculation must find
// no difference. Rows: 55% receipts, 30% issues, 5% transfers (two rows each), 5%
// reversals of earlier issues, 5% purchase returns; items interleave in a fixed
// pseudo-random order.
// Reports the median of five runs of each, the ratio recalculation / scan, and the peak
// of memory the recalculation allocated through operator new (its maps; SQLite's own page
// cache is not counted) beside the process's peak resident size. Then times the check of
// one pair, as 生成调整草稿 and the approval of a drafted line run it, over 200 pairs of
// both warehouses, and the check of one warehouse.
// Usage: cost_recalc_bench [ledger rows, default 1000000]
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/cost_recalc.h"
#include "documents/line_amounts.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include "allocation_peak.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

// The recursive insert in fill spells the same bound as the literal 2000, so the two must change
// together: item ids are drawn from 1 to kItems and each needs its row.
constexpr std::int64_t kItems = 2'000;
// Quantities are stored in ten-thousandths: 3 pieces are 30,000, and at 250 cents a piece the line
// amount is 30,000 * 250 / 10,000 = 750 cents.
constexpr std::int64_t kUnit = 10'000;
constexpr int kRuns = 5;
constexpr int kLinesPerDoc = 10;

// Running stock of one warehouse and item. It decides which rows are possible, supplies the moving
// average, and finally becomes the balance row.
struct Pair {
    std::int64_t qty = 0;
    std::int64_t amount = 0;
};

// A posted issue that can still be reversed. Quantity and amount are kept positive, the opposite
// sign of its ledger row, so a reversal can post them as they stand.
struct Issue {
    std::int64_t line = 0;
    std::int64_t warehouse = 0;
    std::int64_t item = 0;
    std::int64_t qty = 0;
    std::int64_t amount = 0;
};

// Writes the items, documents, lines, ledger rows and agreeing balances.
void fill(Db& db, std::int64_t rows) {
    // The seed has to run first: the item insert looks up the unit with code JIAN, and it starts
    // at id 3, leaving ids 1 and 2 to the seed.
    test::sql_write(db, test::document_seed_sql());
    test::sql_write(db, R"sql(
        INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
        WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
        SELECT i, 'X' || i, '商品' || i, '件', (SELECT id FROM unit WHERE code = 'JIAN'), 1300, 1, 0,
               '2025-01-01 08:00:00', '2025-01-01 08:00:00' FROM n;)sql");
    db.write([&](sqlite3* c) {
        // One block of 2,001 slots per warehouse, indexed by item id with slot 0 unused. Warehouse
        // 2, item 2,000 is slot 2,001 + 2,000 = 4,001, the last of 4,002. The vector is not
        // resized later, so references from at() stay valid while rows are posted.
        std::vector<Pair> pairs(static_cast<std::size_t>(2 * (kItems + 1)));
        auto at = [&](std::int64_t warehouse, std::int64_t item) -> Pair& {
            return pairs[static_cast<std::size_t>((warehouse - 1) * (kItems + 1) + item)];
        };
        std::vector<Issue> issues;
        // State of a xorshift generator. The constant start gives the same ledger on every run,
        // and it must not be zero, because zero would only ever produce zero.
        std::uint64_t seed = 88172645463325252ull;
        auto next = [&] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        // Ids rise in the order rows are written, and the replay sorts by id, so it meets the rows
        // in the same order in which their costs were worked out.
        std::int64_t ledger_id = 1'000'000'000;
        std::int64_t line_id = 0;
        std::int64_t doc_id = 0;
        auto line = [&](std::int64_t item, std::int64_t qty, std::int64_t price) {
            if (line_id % kLinesPerDoc == 0) {
                ++doc_id;
                Stmt h(c, R"(INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at, created_by) VALUES (?, ?, 'PUR_IN', '2025-03-07', 1, 'APPROVED', '2025-03-07 08:00:00', 'bench');)");
                h.bind_int(1, doc_id).bind_text(2, std::to_string(doc_id)).run();
            }
            ++line_id;
            Stmt l(c, R"(INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents) VALUES (?, ?, ?, ?, ?, ?, ?);)");
            l.bind_int(1, line_id)
                .bind_int(2, doc_id)
                .bind_int(3, line_id % kLinesPerDoc + 1)
                .bind_int(4, item)
                .bind_int(5, qty)
                .bind_int(6, price)
                .bind_int(7, qty * price / kUnit)
                .run();
            return line_id;
        };
        // Posts one signed row and moves the pair by the same figures, so the pair equals the sum
        // of its ledger rows at any moment. The row takes the current doc_id, so a new line has to
        // be created before its row is posted.
        auto ledger = [&](std::int64_t line, const char* type, std::int64_t warehouse, std::int64_t item,
                          std::int64_t qty, std::int64_t amount) {
            Stmt st(c, R"(INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, created_at) VALUES (?, ?, ?, ?, '2025-03-07 08:00:00', ?, ?, ?, ?, '2025-03-07 08:00:00');)");
            st.bind_int(1, ++ledger_id)
                .bind_int(2, doc_id)
                .bind_int(3, line)
                .bind_text(4, type)
                .bind_int(5, warehouse)
                .bind_int(6, item)
                .bind_int(7, qty)
                .bind_int(8, amount)
                .run();
            Pair& p = at(warehouse, item);
            p.qty += qty;
            p.amount += amount;
        };

        std::int64_t written = 0;
        // Counts ledger rows, not draws. A skipped draw adds nothing and the loop tries again; a
        // transfer adds two, so the total can end one above the requested number.
        while (written < rows) {
            const std::int64_t item = static_cast<std::int64_t>(next() % kItems) + 1;
            // About a quarter of the draws go to warehouse 2, which makes it the smaller one.
            const std::int64_t warehouse = next() % 4 == 0 ? 2 : 1;
            // Whole pieces only, 1 to 20, so quantity times price divides by kUnit without a
            // remainder.
            const std::int64_t qty = static_cast<std::int64_t>(next() % 20 + 1) * kUnit;
            const std::int64_t price = static_cast<std::int64_t>(next() % 900 + 100);
            const int kind = static_cast<int>(next() % 100);
            Pair& p = at(warehouse, item);
            // Every other kind needs enough stock and some value left, so a draw that lacks them
            // becomes a receipt. This keeps stock from going negative and lifts the share of
            // receipts somewhat above 55%, mainly while the warehouses are still filling.
            if (kind < 55 || p.qty < qty || p.amount < 1) {
                ledger(line(item, qty, price), "PUR_IN", warehouse, item, qty, line_amount_cents(qty, price));
                ++written;
            } else if (kind < 85) {
                // The cost comes from the stock before this issue. With 40,000 in stock worth
                // 1,000 cents, issuing 10,000 at the average takes 250 cents.
                const std::int64_t cost = average_cost_of_qty(qty, p.qty, p.amount);
                // Checked before line() is called, so a skipped draw leaves no document line
                // without a ledger row.
                if (cost == 0) continue;
                const std::int64_t id = line(item, qty, price);
                ledger(id, "SAL_OUT", warehouse, item, -qty, -cost);
                issues.push_back({id, warehouse, item, qty, cost});
                ++written;
            } else if (kind < 90) {
                const std::int64_t cost = average_cost_of_qty(qty, p.qty, p.amount);
                if (cost == 0) continue;
                // The transfer line has price 0 and therefore amount 0; its value stands only in
                // the two ledger rows.
                const std::int64_t id = line(item, qty, 0);
                ledger(id, "STK_TRF", warehouse, item, -qty, -cost);
                // 3 - warehouse turns 1 into 2 and 2 into 1. Both rows share the line and the
                // cost, so the value of the two warehouses together does not change.
                ledger(id, "STK_TRF_IN", 3 - warehouse, item, qty, cost);
                written += 2;
            } else if (kind < 95 && !issues.empty()) {
                // Takes a random issue out by moving the last one into its place, which costs the
                // same however long the list is. Removal means an issue is reversed at most once.
                // With no issues left, this draw becomes a purchase return instead.
                const std::size_t pick = next() % issues.size();
                const Issue is = issues[pick];
                issues[pick] = issues.back();
                issues.pop_back();
                // The goods come back at the cost they left with, not at today's average, and the
                // row points to the line of the original issue.
                ledger(is.line, "REVERSE", is.warehouse, is.item, is.qty, is.amount);
                ++written;
            } else {
                const std::int64_t amount = line_amount_cents(kUnit, price);
                // A return leaves at the drawn price rather than at the average, so it could take
                // out more value than the pair holds; such a draw is skipped.
                if (p.qty < kUnit || p.amount < amount) continue;
                ledger(line(item, kUnit, price), "PUR_RET", warehouse, item, -kUnit, -amount);
                ++written;
            }
        }
        for (std::int64_t w = 1; w <= 2; ++w) {
            for (std::int64_t item = 1; item <= kItems; ++item) {
                const Pair& p = at(w, item);
                // A pair that was never used, or was emptied in both quantity and value, gets no
                // balance row. One with only cents left still gets its row.
                if (p.qty == 0 && p.amount == 0) continue;
                Stmt b(c, R"(INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) VALUES (?, ?, ?, ?, '2025-03-07 08:00:00');)");
                b.bind_int(1, w).bind_int(2, item).bind_int(3, p.qty).bind_int(4, p.amount).run();
            }
        }
    });
}

// Sorts its own copy and takes the middle element, index 2 of 5. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The replay statement alone: every row stepped and every column read.
std::int64_t bare_scan(const Db& db) {
    // The sum has no meaning of its own; it makes use of every column value so that each one is
    // really read.
    std::int64_t sum = 0;
    db.read([&](sqlite3* c) {
        // The left join keeps ledger rows that have no document line, with a price of 0.
        Stmt st(c, R"(SELECT l.warehouse_id, l.item_id, l.qty, l.amount_cents, l.biz_type, l.doc_line_id, COALESCE(d.price_cents, 0) FROM stock_ledger l LEFT JOIN doc_line d ON d.id = l.doc_line_id WHERE 1 = 1 ORDER BY l.id;)");
        while (st.step()) {
            sum += st.column_int(0) + st.column_int(1) + st.column_int(2) + st.column_int(3) +
                   static_cast<std::int64_t>(st.column_text(4).size()) + st.column_int(5) + st.column_int(6);
        }
    });
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    test::MigratedDb mdb;
    const auto fill_start = Clock::now();
    fill(mdb.db(), rows);
    std::printf("filled %lld ledger rows of %lld items in %.1f s\n", static_cast<long long>(rows),
                static_cast<long long>(kItems), std::chrono::duration<double>(Clock::now() - fill_start).count());

    CostRecalcService recalc(mdb.db());
    std::vector<double> scan_s;
    std::vector<double> recalc_s;
    std::size_t peak = 0;
    CostRecalcResult result;
    // Scan and recalculation take turns within each round, so a change in the machine's load or
    // cache tends to touch both sides of the ratio.
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        // The volatile variable keeps the compiler from dropping the scan as unused work.
        volatile std::int64_t sink = bare_scan(mdb.db());
        (void)sink;
        scan_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        // Zero for item and warehouse means no restriction. The peak kept is the largest of the
        // five runs, while the time reported is their median.
        peak = std::max(peak, bench::allocation_peak([&] { result = recalc.recalculate(0, 0); }));
        recalc_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Timings count only if the replay covered the whole ledger and agreed with the balances. More
    // rows than requested are accepted because a final transfer can add one.
    if (result.ledger_rows < rows || result.difference_count != 0) {
        std::fprintf(stderr, "unexpected result: %lld rows, %lld differences\n",
                     static_cast<long long>(result.ledger_rows), static_cast<long long>(result.difference_count));
        return 1;
    }
    // One pair at a time: items spread over the range, in both warehouses.
    constexpr std::int64_t kPairs = 200;
    std::vector<double> pair_s;
    std::vector<double> warehouse_s;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        for (std::int64_t i = 0; i < kPairs; ++i) {
            // The step is 2,000 / 200 = 10 items, with the warehouse alternating: item 1 in
            // warehouse 1, item 11 in warehouse 2, up to item 1,991 in warehouse 2.
            const CostRecalcResult one = recalc.recalculate(1 + i * (kItems / kPairs), 1 + i % 2);
            if (one.difference_count != 0) return 1;
        }
        pair_s.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kPairs);
        start = Clock::now();
        if (recalc.recalculate(0, 2).difference_count != 0) return 1;
        warehouse_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    rusage usage{};
    // On Linux ru_maxrss is in KiB, hence the single division by 1,024 below. It is the peak of
    // the whole process life, so it includes filling the database.
    getrusage(RUSAGE_SELF, &usage);
    const double scan = median(scan_s);
    const double full = median(recalc_s);
    std::printf("ledger rows %lld, pairs %lld, differences %lld\n", static_cast<long long>(result.ledger_rows),
                static_cast<long long>(result.item_count), static_cast<long long>(result.difference_count));
    std::printf("bare scan of the replay statement  %.3f s (median of %d)\n", scan, kRuns);
    std::printf("recalculation                      %.3f s (goal < 1 s)\n", full);
    std::printf("recalculation / scan               %.2f\n", full / scan);
    std::printf("recalculation peak allocation      %.1f MiB; process peak resident %.0f MiB\n",
                static_cast<double>(peak) / (1024.0 * 1024.0), static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("check of one pair                  %.3f ms (median of %d rounds of %lld pairs)\n",
                median(pair_s) * 1000.0, kRuns, static_cast<long long>(kPairs));
    std::printf("check of warehouse 2               %.3f s\n", median(warehouse_s));
    return 0;
}
