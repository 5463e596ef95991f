// Save-and-approve of a 5-line sales issue to a customer with a credit limit, three ways in
// one run, each on a fresh database with the same master data and stock:
//   (a) in process through DocumentEngine::save_and_approve;
//   (b) raw SQLite doing the same row reads and writes (request-id lookup, warehouse,
//       customer and item checks, credit limit and owed amount, number, header, lines,
//       per line the balance read, ledger row and balance update, the entry and the audit
//       row) with statements prepared once, one transaction per document, same pragmas;
//   (c) POST /api/documents through the real HttpServer (network mode, access log on)
//       from 8 client threads, one request per connection.
// Reports documents/s of each, the ratio (a)/(b) (goal ≥ 0.5), and for (c) p50/p99
// latency (goal: 2,000 documents/s or more on 8 cores, p99 under 20 ms).
// Usage: approve_bench [documents, default 4000] [client threads, default 8]
#include "approve_load.h"
#include "core/db/db.h"
#include "core/id.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "support/accounts.h"
#include "support/in_process_server.h"
#include "support/migrated_db.h"
#include "support/temp_dir.h"
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using bench::check;
using bench::Clock;
using bench::fail;
using bench::kLines;
using bench::sale;
using bench::seconds_since;

namespace {

// A product of two 64-bit integers fits in 128 bits, so the cost calculation can multiply before
// it divides. __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 Int128;

// (b): the rows of one approved sales issue written by hand.
class RawApprover : bench::RawSqlite {
public:
    // SQLite compiles a statement against tables that already exist, so the file must have its
    // schema before this runs. Preparing here, before the clock starts, keeps compilation out of
    // the measured time.
    explicit RawApprover(const std::filesystem::path& file) : RawSqlite(file) {
        // An empty request id matches no row, so documents without one would not count as repeats
        // of each other.
        by_request_ = prepare("SELECT id FROM doc_header WHERE request_id = ? AND request_id <> '';");
        warehouse_ = prepare("SELECT 1 FROM warehouse WHERE id = ? AND status = 1 AND is_deleted = 0;");
        customer_ = prepare("SELECT name FROM customer WHERE id = ? AND status = 1 AND is_deleted = 0;");
        item_ = prepare("SELECT tax_rate_bp FROM item WHERE id = ? AND status = 1 AND is_deleted = 0;");
        limit_ = prepare("SELECT credit_limit_cents FROM partner WHERE id = ?;");
        // Only the unsettled part of an entry counts: 6250 cents with 2000 settled adds 4250.
        // COALESCE turns the NULL sum of a partner with no open entries into 0.
        owed_ = prepare("SELECT COALESCE(SUM(amount_cents - settled_cents), 0) FROM ar_ap_entry WHERE direction = 1 "
                        "AND status IN ('OPEN', 'PARTIAL') AND partner_id = ?;");
        // One statement both creates and advances the counter: with no row for that day it inserts
        // and returns 1, otherwise it adds one and returns the new value.
        number_ = prepare("INSERT INTO doc_seq (doc_type, period_key, next_val) VALUES ('XSCK', '20250307', 1) "
                          "ON CONFLICT (doc_type, period_key) DO UPDATE SET next_val = next_val + 1 RETURNING next_val;");
        // The row is written as APPROVED straight away, with no draft to update later. Warehouse,
        // partner, customer and date are constants here, so approve fits only documents such as
        // sale() builds.
        header_ = prepare(
            "INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, target_warehouse_id, partner_id, "
            "customer_id, customer, biz_category, salesperson_id, salesperson_name, status, order_status, total_qty, "
            "total_amount_cents, created_at, created_by, approved_at, approved_by, request_id, remark, version) VALUES "
            "(?, ?, 'SAL_OUT', '2025-03-07', 1, 0, 1, 1, ?, '', 0, '', 'APPROVED', '', ?, ?, ?, 'admin', ?, 'admin', ?, "
            "'', 1);");
        line_ = prepare(
            "INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, source_order_line_id, "
            "warehouse_id, adjust_cents, adjust_reason, tax_rate_bp, price_includes_tax, net_cents, tax_cents) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, 0, 0, 0, '', ?, 0, ?, ?);");
        balance_ = prepare("SELECT qty, amount_cents FROM stock_balance WHERE warehouse_id = 1 AND item_id = ?;");
        ledger_ = prepare("INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
                          "qty, amount_cents, created_at) VALUES (?, ?, ?, 'SAL_OUT', ?, 1, ?, ?, ?, ?);");
        update_ = prepare("UPDATE stock_balance SET qty = ?, amount_cents = ?, updated_at = ? WHERE warehouse_id = 1 "
                          "AND item_id = ?;");
        entry_ = prepare("INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, "
                         "partner_key, biz_date, due_date, amount_cents, settled_cents, status, created_at, created_by) "
                         "VALUES (?, ?, ?, 'SAL_OUT', 1, 1, ?, 'P:1', '2025-03-07', '2025-03-07', ?, 0, 'OPEN', ?, "
                         "'admin');");
        audit_ = prepare("INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, "
                         "request_id) VALUES (?, 'admin', 'approve', 'document', ?, ?, ?, '', ?);");
    }

    // Runs the checks first, then takes the number and writes the rows, all in one transaction.
    // Each statement is passed to done after its step, because SQLite refuses new bindings on a
    // statement that was stepped and not reset.
    void approve(const DocInput& in) {
        const std::string now = now_text();
        // Joins the document's date to the clock time in now, from its twelfth character on, so
        // ledger rows fall on the business day and not on the day of the run.
        const std::string biz_time = in.doc_date + " " + now.substr(11);
        // IMMEDIATE takes the write lock before the first read, so no other connection can change
        // the balances, the owed amount or the counter between reading them here and writing them
        // back.
        check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
        text(by_request_, 1, in.request_id);
        if (step(by_request_)) fail("repeated request id");
        done(by_request_);
        sqlite3_bind_int64(warehouse_, 1, in.warehouse_id);
        if (!step(warehouse_)) fail("no warehouse");
        done(warehouse_);
        sqlite3_bind_int64(customer_, 1, in.partner_id);
        if (!step(customer_)) fail("no customer");
        // SQLite's text pointer is valid only until the statement is stepped again, reset or
        // finalized, so the name is copied before done and can be used for the header and the
        // entry.
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(customer_, 0));
        done(customer_);
        std::int64_t total_qty = 0, total = 0;
        // Filled in the order of in.lines, so that rates[i] belongs to in.lines[i] in the writing
        // loop below.
        std::vector<std::int64_t> rates;
        for (const DocLineInput& l : in.lines) {
            sqlite3_bind_int64(item_, 1, l.item_id);
            if (!step(item_)) fail("no item");
            rates.push_back(sqlite3_column_int64(item_, 0));
            done(item_);
            total_qty += l.qty;
            // Quantities are in ten-thousandths of a unit: 10,000 at 1250 cents gives 1250, and
            // five such lines total 6250. Each line is cut to whole cents before adding, so the
            // total equals the sum of the line amounts written later.
            total += l.qty * l.price_cents / 10'000;
        }
        sqlite3_bind_int64(limit_, 1, 1);
        step(limit_);
        const std::int64_t limit = sqlite3_column_int64(limit_, 0);
        done(limit_);
        sqlite3_bind_int64(owed_, 1, in.partner_id);
        step(owed_);
        // This document counts towards the limit, and reaching it exactly is allowed. Every
        // approved sale leaves an open entry, so the sum grows through the run: 4000 sales come to
        // 49,993,750 cents, far below the 900,000,000,000,000 that prepare_sales sets.
        if (sqlite3_column_int64(owed_, 0) + total > limit) fail("over the limit");
        done(owed_);
        step(number_);
        char doc_no[32];
        // Pads to at least four digits: 1 becomes XSCK20250307-0001, while 10000 keeps all five
        // digits. The column has to be read before done.
        std::snprintf(doc_no, sizeof doc_no, "XSCK20250307-%04lld", static_cast<long long>(sqlite3_column_int64(number_, 0)));
        done(number_);

        const std::int64_t id = generate_id();
        sqlite3_bind_int64(header_, 1, id);
        text(header_, 2, doc_no);
        text(header_, 3, name);
        sqlite3_bind_int64(header_, 4, total_qty);
        sqlite3_bind_int64(header_, 5, total);
        text(header_, 6, now);
        text(header_, 7, now);
        text(header_, 8, in.request_id);
        step(header_);
        done(header_);
        for (std::size_t i = 0; i < in.lines.size(); ++i) {
            const DocLineInput& l = in.lines[i];
            const std::int64_t amount = l.qty * l.price_cents / 10'000;
            // The rate is in basis points, and adding 5,000 rounds half a cent up: 1250 at 1300
            // gives 1,630,000 / 10,000 = 163, for an exact 162.5.
            const std::int64_t tax = (amount * rates[i] + 5'000) / 10'000;
            const std::int64_t line_id = generate_id();
            sqlite3_bind_int64(line_, 1, line_id);
            sqlite3_bind_int64(line_, 2, id);
            sqlite3_bind_int64(line_, 3, static_cast<std::int64_t>(i) + 1);
            sqlite3_bind_int64(line_, 4, l.item_id);
            sqlite3_bind_int64(line_, 5, l.qty);
            sqlite3_bind_int64(line_, 6, l.price_cents);
            sqlite3_bind_int64(line_, 7, amount);
            sqlite3_bind_int64(line_, 8, rates[i]);
            // The price excludes tax, so the net amount is the line amount itself and the tax
            // comes on top.
            sqlite3_bind_int64(line_, 9, amount);
            sqlite3_bind_int64(line_, 10, tax);
            step(line_);
            done(line_);

            sqlite3_bind_int64(balance_, 1, l.item_id);
            if (!step(balance_)) fail("no balance");
            const std::int64_t qty = sqlite3_column_int64(balance_, 0);
            const std::int64_t value = sqlite3_column_int64(balance_, 1);
            done(balance_);
            if (qty < l.qty) fail("stock");
            // Takes the line's share of the stock value at average cost, rounded half up. With
            // 1,000,000,000,000 in stock worth 7,000,000,000,000 cents, selling 10,000 costs
            // 70,000. The check above keeps qty from being zero for any positive line quantity.
            const std::int64_t cost = static_cast<std::int64_t>(
                (static_cast<Int128>(l.qty) * value + qty / 2) / qty);
            sqlite3_bind_int64(ledger_, 1, generate_id());
            sqlite3_bind_int64(ledger_, 2, id);
            sqlite3_bind_int64(ledger_, 3, line_id);
            text(ledger_, 4, biz_time);
            sqlite3_bind_int64(ledger_, 5, l.item_id);
            // Stock going out is recorded as negative quantity and negative cost, matching what
            // the balance update subtracts.
            sqlite3_bind_int64(ledger_, 6, -l.qty);
            sqlite3_bind_int64(ledger_, 7, -cost);
            text(ledger_, 8, now);
            step(ledger_);
            done(ledger_);
            // The update stores final figures, not differences, so it is right only while the
            // balance read above is still current. If an item appears on two lines, the second
            // reads what the first left.
            sqlite3_bind_int64(update_, 1, qty - l.qty);
            sqlite3_bind_int64(update_, 2, value - cost);
            text(update_, 3, now);
            sqlite3_bind_int64(update_, 4, l.item_id);
            step(update_);
            done(update_);
        }
        sqlite3_bind_int64(entry_, 1, generate_id());
        sqlite3_bind_int64(entry_, 2, id);
        text(entry_, 3, doc_no);
        text(entry_, 4, name);
        sqlite3_bind_int64(entry_, 5, total);
        text(entry_, 6, now);
        step(entry_);
        done(entry_);
        // Built without JSON escaping, which works because only numbers are inserted. A first sale
        // gives qty "5" and amount_cents 6250; sale() uses whole units, so the division loses
        // nothing.
        const std::string detail = R"({"doc_type":"SAL_OUT","qty":")" + std::to_string(total_qty / 10'000) +
                                   R"(","amount_cents":)" + std::to_string(total) + "}";
        text(audit_, 1, now);
        sqlite3_bind_int64(audit_, 2, id);
        text(audit_, 3, doc_no);
        text(audit_, 4, detail);
        text(audit_, 5, in.request_id);
        step(audit_);
        done(audit_);
        check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
    }

private:
    // Set by the constructor on the base class's connection, and usable only as long as that
    // connection is open.
    sqlite3_stmt *by_request_, *warehouse_, *customer_, *item_, *limit_, *owed_, *number_, *header_, *line_, *balance_,
        *ledger_, *update_, *entry_, *audit_;
};

// Compares whole-table counts, so it needs a database that served one run only: 4000 documents
// must leave 20000/4000/4000. The parentheses make a std::string first, since two C strings cannot
// be added.
void expect_written(const Db& db, int documents, const char* side) {
    if (const std::string missing = bench::missing_rows(db, documents); !missing.empty()) fail(side + (" " + missing));
}

}  // namespace

int main(int argc, char** argv) {
    const int documents = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    test::TempDir logs;
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});

    double engine_s = 0;
    {
        test::MigratedDb fresh;
        bench::prepare_sales(fresh.db());
        DocumentEngine engine(fresh.db(), "warn");
        const auto start = Clock::now();
        // Building the input is inside the timed loop here and in (b), so both sides carry the
        // same cost.
        for (int n = 0; n < documents; ++n) engine.save_and_approve(sale(n), false);
        engine_s = seconds_since(start);
        expect_written(fresh.db(), documents, "the engine");
    }

    double raw_s = 0;
    {
        test::MigratedDb fresh;
        bench::prepare_sales(fresh.db());
        {
            // A second connection to the file that prepare_sales has just filled. The inner block
            // ends it before the rows are counted through fresh.db().
            RawApprover raw(fresh.path());
            const auto start = Clock::now();
            for (int n = 0; n < documents; ++n) raw.approve(sale(n));
            raw_s = seconds_since(start);
        }
        expect_written(fresh.db(), documents, "raw SQLite");
    }

    test::InProcessServer served;
    bench::prepare_sales(served.mdb.db());
    served.start_server("server");
    const test::SessionCookie session = test::sign_in(served.mdb.db(), 1);
    const bench::HttpLoad load = bench::post_sales(served.port, session, documents, threads);
    const double http_s = load.seconds;
    served.stop_server();
    close_logger();
    // Checked before the row counts, so that failed requests are reported as such and not as
    // missing rows.
    if (load.failures > 0) fail(std::to_string(load.failures) + " requests failed");
    expect_written(served.mdb.db(), documents, "the server");

    std::printf("cores: %u, %d documents of %d lines, %d client threads\n", std::thread::hardware_concurrency(),
                documents, kLines, threads);
    std::printf("(a) engine      %8.0f documents/s\n", documents / engine_s);
    std::printf("(b) raw SQLite  %8.0f documents/s\n", documents / raw_s);
    // Dividing the times in reverse gives the ratio of the rates: 2 s raw against 4 s for the
    // engine is 0.50.
    std::printf("(a)/(b)         %8.2f (goal >= 0.50)\n", raw_s / engine_s);
    // The rate uses the wall time of all clients together, not the sum of latencies. Percentiles
    // pick a measured value by rounding the position down: of 4000 sorted latencies, p99 is the
    // one at index 3959.
    std::printf("(c) HTTP        %8.0f documents/s (goal >= 2000 on 8 cores), p50 %.2f ms, p99 %.2f ms (goal < 20)\n",
                documents / http_s, bench::percentile(load.latencies_ms, 0.50), bench::percentile(load.latencies_ms, 0.99));
    return 0;
}
