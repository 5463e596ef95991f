// The sales, purchase and fund-account reports over the generated report data set
// (100,000 documents of 10 lines over 2023–2025; see tests/support/report_data_set.h,
// cached under the build's bench folder). Each route is asked as the web client asks it
// — one month (2024-06), limit 200 — through the real server, page and totals, and
// beside it the same statements run on a raw SQLite connection (prepared once, rows
// stepped through and dropped): the floor the route's parsing, JSON and HTTP sit on.
// Prints the median of each, the ratio, and whether the route kept under 100 ms.
#include "core/logger.h"
#include "raw_sqlite.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/report_data_set.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

// Odd, so median() lands on a true middle run: 15 times sorted give index 7, with seven at or
// below it and seven at or above.
constexpr int kRuns = 15;
// A route's median must be strictly below this; exactly 100 ms counts as missed.
constexpr double kGoalMs = 100;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes the vector by value, so sorting leaves the caller's runs in their order. The vector must
// not be empty: with no runs, v[0] would read past the end. An even count would give the upper of
// the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The month's conditions written out, as the route's statements carry them.
constexpr const char* kSalesWhere =
    " WHERE h.doc_type IN ('SAL_OUT', 'SAL_RET') AND h.status = 'APPROVED' AND h.doc_date >= '2024-06-01' AND h.doc_date <= '2024-06-30'";
// Begins with a space because it is pasted straight after a FROM clause, which must name
// doc_header as h. The dates are ISO text, so comparing them as strings follows the calendar, and
// both ends of the month are included.
constexpr const char* kPurchaseWhere =
    " WHERE h.doc_type IN ('PUR_IN', 'PUR_RET') AND h.status = 'APPROVED' AND h.doc_date >= '2024-06-01' AND h.doc_date <= '2024-06-30'";
// Goes between the FROM clause that defines h and l and the WHERE. A left join keeps a document
// line that has no matching ledger row; its s.amount_cents is then NULL.
constexpr const char* kLedgerJoin =
    " LEFT JOIN stock_ledger s ON s.doc_id = h.id AND s.doc_line_id = l.id AND s.biz_type = h.doc_type";

// One row per value of `key`, which is pasted as SQL into both the select list and GROUP BY, so it
// must be a column of the joined tables. Returns count against the quantity and the order: sales
// of 500 and returns of 200 sort the group at 300.
std::string sales_sum(const char* key) {
    // The join yields a row per document line, so DISTINCT makes a 10-line document count once.
    // COALESCE turns a line without a ledger row into 0.
    return std::string("SELECT ") + key + ", COUNT(DISTINCT h.id), SUM(CASE WHEN h.doc_type = 'SAL_OUT' THEN l.qty ELSE -l.qty END), "
           "SUM(CASE WHEN h.doc_type = 'SAL_OUT' THEN l.amount_cents ELSE 0 END) AS sales, SUM(CASE WHEN h.doc_type = 'SAL_RET' "
           "THEN l.amount_cents ELSE 0 END) AS returns, -SUM(COALESCE(s.amount_cents, 0)) FROM doc_header h JOIN doc_line l ON "
           "l.doc_id = h.id" + kLedgerJoin + kSalesWhere + " GROUP BY " + key + " ORDER BY sales - returns DESC;";
}

// Unlike sales_sum, returns do not lower the quantity: a group holding only PUR_RET lines shows
// quantity 0, purchases 0 and its amount under returns. The left join keeps documents whose
// partner matches no supplier.
std::string purchase_group(const char* key) {
    return std::string("SELECT ") + key + ", SUM(CASE WHEN h.doc_type = 'PUR_IN' THEN l.qty ELSE 0 END), SUM(CASE WHEN "
           "h.doc_type = 'PUR_IN' THEN l.amount_cents ELSE 0 END), SUM(CASE WHEN h.doc_type = 'PUR_RET' THEN l.amount_cents "
           "ELSE 0 END) FROM doc_header h JOIN doc_line l ON l.doc_id = h.id JOIN item i ON i.id = l.item_id LEFT JOIN supplier "
           "su ON su.id = h.partner_id" + kPurchaseWhere + " GROUP BY " + key + " ORDER BY " + key + ";";
}

struct Case {
    const char* name;
    // Appended as it stands to the request path, so it carries its own query string.
    std::string query;             // after /api/reports/
    std::vector<std::string> sql;  // the raw side: every statement the answer needs
};

// The month stands here for the routes and again as literals in the SQL, here and in the two WHERE
// constants. Changing it in one place alone would make the two sides measure different work.
std::vector<Case> cases() {
    const std::string month = "from=2024-06-01&to=2024-06-30";
    // LIMIT 200 matches the limit in the route's query, and l.id settles the order of lines within
    // one document.
    const std::string sales_page =
        "SELECT h.doc_date, h.doc_no, h.customer, h.salesperson_name, i.code, i.name, i.spec, i.unit, l.qty, l.price_cents, "
        "l.amount_cents, s.amount_cents FROM doc_header h JOIN doc_line l ON l.doc_id = h.id JOIN item i ON i.id = l.item_id" +
        std::string(kLedgerJoin) + kSalesWhere + " ORDER BY h.doc_date, h.doc_no, l.id LIMIT 200;";
    // No LIMIT, so it covers the whole month and not just the page.
    const std::string sales_totals = "SELECT COUNT(*), SUM(l.qty), SUM(l.amount_cents), SUM(s.amount_cents) FROM doc_header h "
                                     "JOIN doc_line l ON l.doc_id = h.id" + std::string(kLedgerJoin) + kSalesWhere + ";";
    const std::string purchase_page =
        "SELECT h.doc_date, h.doc_no, h.doc_type, su.name, h.customer, l.item_id, i.code, i.name, i.spec, i.unit, w.name, l.qty, "
        "l.price_cents, l.amount_cents FROM doc_header h JOIN doc_line l ON l.doc_id = h.id JOIN item i ON i.id = l.item_id "
        "JOIN warehouse w ON w.id = h.warehouse_id LEFT JOIN supplier su ON su.id = h.partner_id" + std::string(kPurchaseWhere) +
        " ORDER BY h.doc_date, h.doc_no, l.id LIMIT 200;";
    // Shared by the purchase detail and both purchase summaries.
    const std::string purchase_totals = "SELECT COUNT(*), SUM(l.qty), SUM(l.amount_cents) FROM doc_header h JOIN doc_line l ON "
                                        "l.doc_id = h.id" + std::string(kPurchaseWhere) + ";";
    const std::string fund_rows = "SELECT settled_on, settle_no, partner_name, method, operator, note, direction, amount_cents, "
                                  "reverses_id FROM settlement WHERE account_id = 0 AND settled_on >= '2024-06-01' AND "
                                  "settled_on <= '2024-06-30' ORDER BY settled_on, id;";
    // Strictly before the month's first day, while fund_rows starts on that day, so a settlement
    // of 2024-06-01 is counted in one of them only. Direction 1 adds and anything else subtracts:
    // 500 in and 200 out open at 300.
    const std::string fund_opening = "SELECT SUM(CASE WHEN direction = 1 THEN amount_cents ELSE -amount_cents END) FROM "
                                     "settlement WHERE account_id = 0 AND settled_on < '2024-06-01';";
    return {
        {"sales-detail", "sales-detail?" + month + "&limit=200", {sales_page, sales_totals}},
        {"sales-profit", "sales-profit?" + month,
         {"SELECT i.id, i.code, i.name, i.unit, SUM(l.qty), SUM(l.amount_cents), SUM(s.amount_cents) FROM doc_header h JOIN "
          "doc_line l ON l.doc_id = h.id JOIN item i ON i.id = l.item_id" + std::string(kLedgerJoin) + kSalesWhere +
          " GROUP BY i.id ORDER BY i.code;"}},
        {"sales-summary (customer)", "sales-summary?" + month, {sales_sum("h.customer_id")}},
        {"sales-summary (salesperson)", "sales-summary?dimension=salesperson&" + month, {sales_sum("h.salesperson_id")}},
        {"purchase-detail", "purchase-detail?" + month + "&limit=200", {purchase_page, purchase_totals}},
        {"purchase-summary (supplier)", "purchase-summary?" + month, {purchase_group("h.partner_id"), purchase_totals}},
        {"purchase-summary (item)", "purchase-summary?by=item&" + month, {purchase_group("i.code"), purchase_totals}},
        {"fund-ledger (no account)", "fund-ledger?account_id=0&" + month, {fund_opening, fund_rows}},
        {"fund-ledger (all)", "fund-ledger?account_id=all&" + month,
         {"SELECT SUM(opening_cents) FROM fund_account WHERE is_deleted = 0;",
          "SELECT SUM(CASE WHEN direction = 1 THEN amount_cents ELSE -amount_cents END) FROM settlement WHERE settled_on < "
          "'2024-06-01';",
          "SELECT settled_on, settle_no, partner_name, method, operator, note, direction, amount_cents, reverses_id FROM "
          "settlement WHERE settled_on >= '2024-06-01' AND settled_on <= '2024-06-30' ORDER BY settled_on, id;"}},
        {"fund-balances", "fund-balances",
         {"SELECT a.id, a.opening_cents, SUM(s.amount_cents) FROM fund_account a LEFT JOIN settlement s ON s.account_id = a.id "
          "WHERE a.is_deleted = 0 GROUP BY a.id;",
          "SELECT COUNT(*), SUM(CASE WHEN direction = 1 THEN amount_cents ELSE 0 END), SUM(CASE WHEN direction = -1 THEN "
          "amount_cents ELSE 0 END) FROM settlement WHERE account_id = 0;"}},
    };
}

// The raw side: a connection of its own over the server's file, statements prepared once.
class RawReports : public bench::RawSqlite {
public:
    using RawSqlite::RawSqlite;
    // The statements come back in the order of `sql`. The base class keeps them too and finalizes
    // them when it is destroyed, so the caller must not finalize them or use them after this
    // object is gone.
    std::vector<sqlite3_stmt*> prepare_all(const std::vector<std::string>& sql) {
        std::vector<sqlite3_stmt*> out;
        for (const std::string& s : sql) out.push_back(prepare(s.c_str()));
        return out;
    }
    void run(const std::vector<sqlite3_stmt*>& statements) {
        // One transaction around all the statements lets a page and its totals read the same
        // snapshot, and spares each statement a read transaction of its own.
        bench::check(sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr), db_);
        for (sqlite3_stmt* s : statements) {
            // No column is read out, so the time leaves out copying values.
            while (step(s)) {
            }
            // Resets the statement so that the next run starts again from its first row.
            done(s);
        }
        bench::check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
    }
};

}  // namespace

int main() {
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::WARN)});
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    // Covers both getting the cached file and loading it into the server's database.
    const auto started = Clock::now();
    const auto file = test::cached_report_data_set(std::filesystem::path(VANTRI_BENCH_CACHE_DIR));
    test::InProcessServer served;
    test::load_report_data_set(served.mdb.db(), file);
    std::printf("data set ready in %.1f s (%s)\n", ms_since(started) / 1000, file.c_str());
    served.start_server("local");
    const test::SessionCookie admin = test::sign_in(served.mdb.db(), 1);
    test::HttpTestClient client(served.port);
    // Opened once the data is loaded, on the same database file the server uses.
    RawReports raw(served.mdb.path());

    std::printf("%-30s %10s %10s %7s  %s\n", "route (2024-06, limit 200)", "route ms", "raw ms", "ratio", "< 100 ms");
    int missed = 0;
    for (const Case& c : cases()) {
        // Prepared outside the timed loop, so the raw times hold execution only.
        const std::vector<sqlite3_stmt*> statements = raw.prepare_all(c.sql);
        std::vector<double> route_ms, raw_ms;
        // Route and raw runs alternate, so a slow spell of the machine falls on both sides and not
        // on one.
        for (int i = 0; i < kRuns; ++i) {
            auto t = Clock::now();
            const auto reply = client.send_as(admin, "GET", "/api/reports/" + c.query);
            route_ms.push_back(ms_since(t));
            // A refused request is reported after its time is taken, and that time still enters
            // the median, so a line printed here makes the route's figure meaningless.
            if (reply.status != 200) std::printf("%s answered %d: %s\n", c.name, reply.status, reply.body.c_str());
            t = Clock::now();
            raw.run(statements);
            raw_ms.push_back(ms_since(t));
        }
        const double route = median(route_ms), floor = median(raw_ms);
        if (route >= kGoalMs) ++missed;
        // The verdict uses the unrounded median: 99.96 ms prints as 100.0 and still says yes.
        std::printf("%-30s %10.1f %10.1f %7.2f  %s\n", c.name, route, floor, route / floor, route < kGoalMs ? "yes" : "NO");
    }
    std::printf("%d route(s) at or above %.0f ms\n", missed, kGoalMs);
    // The exit status is 0 even when routes missed the goal; the count above is the only sign of
    // it.
    return 0;
}
