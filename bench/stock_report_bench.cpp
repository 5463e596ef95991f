// The stock, partner and dashboard reports over the generated report data set (1,000,000
// ledger rows, 10,000 partners; see tests/support/report_data_set.h), each asked through
// the real server as the web client asks it, beside a baseline run on the same database
// in the same run with raw SQLite: the plain statements that sum or join every row
// (conditional sums over the whole ledger for goods flow and the inventory summary;
// every entry joined to a materialised key mapping for the aging and the debtors;
// "(? = '' OR …)" conditions for the statement), and a bare scan of the ledger.
// Prints medians and the route / baseline ratio. The machine's load is printed too.
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/report_data_set.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRouteRuns = 7;
// The default for raw; the slow whole-table statements pass 1 instead and are then a single
// measurement.
constexpr int kBaselineRuns = 3;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and needs at least one value. An even count gives the upper of the two middle
// values, with no averaging.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times each call of work on its own. runs must be at least 1, since median reads an element; with
// 1 the result is simply that one time.
template <typename Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        work();
        times.push_back(ms_since(t));
    }
    return median(times);
}

// Steps through every row of the statement with the texts bound in order.
void run_all(sqlite3* conn, const std::string& sql, const std::vector<std::string>& texts) {
    // The statement is prepared anew on each call, so preparing it is part of the baseline's time.
    // SQLite numbers parameters from 1, hence i + 1: texts[0] becomes ?1.
    Stmt st(conn, sql);
    for (std::size_t i = 0; i < texts.size(); ++i) st.bind_text(static_cast<int>(i + 1), texts[i]);
    // The empty body is intended: SQLite produces rows as they are stepped, so stopping early
    // would leave part of the work untimed.
    while (st.step()) {
    }
}

// ?1 is a full timestamp and ?2 a day. Cutting biz_time to ten characters keeps the whole last day
// in: '2025-03-31 18:20:00' sorts after '2025-03-31', but its first ten characters equal it. The
// period stands inside the sums and not in a WHERE, so a short period reads as many ledger rows as
// a long one. A row in the period with qty -3 and amount -900 adds 3 to out_qty and 900 to
// out_amount; rows with qty 0 go to adjust_amount. The outer WHERE drops pairs whose six sums are
// all zero.
constexpr const char* kPlainGoodsFlow = R"(
SELECT * FROM (SELECT i.id, i.code AS item_code, w.code AS warehouse_code,
       SUM(CASE WHEN l.biz_time < ?1 THEN l.qty ELSE 0 END) AS opening_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.qty ELSE 0 END) AS in_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.qty ELSE 0 END) AS out_qty,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty > 0 THEN l.amount_cents ELSE 0 END) AS in_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty < 0 THEN -l.amount_cents ELSE 0 END) AS out_amount,
       SUM(CASE WHEN l.biz_time >= ?1 AND (?2 = '' OR substr(l.biz_time, 1, 10) <= ?2) AND l.qty = 0 THEN l.amount_cents ELSE 0 END) AS adjust_amount
FROM stock_ledger l JOIN item i ON i.id = l.item_id JOIN warehouse w ON w.id = l.warehouse_id
GROUP BY i.id, w.id)
WHERE opening_qty <> 0 OR in_qty <> 0 OR out_qty <> 0 OR in_amount <> 0 OR out_amount <> 0 OR adjust_amount <> 0
ORDER BY item_code, warehouse_code;)";

// Maps each partner key to the key of the partner its merges end at. With 7 merged into 5 and 5
// into 2, merge_chain holds (2,2), (5,2) and (7,2), so 'P:7' and 'C:7' both become 'P:2'; 'S:'
// keys go through partner_legacy_map first. 'C:' and 'S:' keys whose partner is not in the chain
// keep that partner's own id. The text stops after the last table expression, so whatever is
// appended must go on with a comma or a SELECT.
constexpr const char* kKeyDim = R"(
WITH RECURSIVE merge_chain(src_id, root_id) AS (
  SELECT id, id FROM partner WHERE merged_into = 0
  UNION SELECT p.id, c.root_id FROM partner p JOIN merge_chain c ON p.merged_into = c.src_id),
key_dim(key, dim) AS (
  SELECT 'P:' || src_id, 'P:' || root_id FROM merge_chain
  UNION ALL SELECT 'C:' || c.id, 'P:' || COALESCE(m.root_id, c.id) FROM customer c LEFT JOIN merge_chain m ON m.src_id = c.id
  UNION ALL SELECT 'S:' || l.legacy_id, 'P:' || COALESCE(m.root_id, l.partner_id)
  FROM partner_legacy_map l LEFT JOIN merge_chain m ON m.src_id = l.partner_id WHERE l.side = 'supplier'))";

// Rebuilds what was open on the day ?1: entries dated up to it, less the allocations settled up to
// it, summed by a subquery per entry. Keys absent from key_dim stand for themselves. The last
// column takes amounts more than 90 days late: for ?1 = 2025-06-30 a due date of 2025-03-31 is 91
// days late and counts, while 2025-04-01 is 90 and does not.
const std::string kJoinedAging = std::string(kKeyDim) + R"(,
t AS (SELECT COALESCE(k.dim, e.partner_key) AS folded, e.direction, e.partner_name, e.due_date,
        e.amount_cents - COALESCE((SELECT SUM(a.amount_cents) FROM settlement_allocation a JOIN settlement s
          ON s.id = a.settlement_id WHERE a.entry_id = e.id AND s.settled_on <= ?1), 0) AS outstanding
      FROM ar_ap_entry e LEFT JOIN key_dim k ON k.key = e.partner_key WHERE e.status <> 'VOIDED' AND e.biz_date <= ?1)
SELECT folded, direction, MAX(partner_name), SUM(outstanding),
       SUM(CASE WHEN due_date <> '' AND due_date < ?1 AND CAST(julianday(?1) - julianday(due_date) AS INTEGER) > 90 THEN outstanding ELSE 0 END)
FROM t WHERE outstanding <> 0 GROUP BY folded, direction ORDER BY SUM(outstanding) DESC;)";

// Takes the settled amount stored on the entry instead of summing allocations as the aging does.
// LIMIT 10 saves little, because all matching entries must be grouped and sorted before the ten
// largest are known.
const std::string kJoinedDebtors = std::string(kKeyDim) + R"(
SELECT COALESCE(k.dim, e.partner_key), MAX(e.partner_name), SUM(e.amount_cents - e.settled_cents)
FROM ar_ap_entry e LEFT JOIN key_dim k ON k.key = e.partner_key
WHERE e.direction = 1 AND e.status IN ('OPEN', 'PARTIAL') GROUP BY COALESCE(k.dim, e.partner_key)
ORDER BY SUM(e.amount_cents - e.settled_cents) DESC LIMIT 10;)";

// ?1 and ?2 are two spellings of one partner's key. A date limit inside an OR cannot serve SQLite
// as an index range, so it is tested row by row.
constexpr const char* kCatchAllStatementLines = R"(
SELECT id, biz_date, doc_no, doc_type, amount_cents FROM ar_ap_entry WHERE partner_key IN (?1, ?2) AND direction = 1
  AND status <> 'VOIDED' AND (?3 = '' OR biz_date >= ?3) AND (?4 = '' OR biz_date <= ?4) ORDER BY biz_date, id;)";

// If the file cannot be opened the text stays empty and the benchmark goes on.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

int main() {
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::WARN)});
    std::printf("cores: %u, load average: %s\n", std::thread::hardware_concurrency(), load_average().c_str());
    const auto started = Clock::now();
    const auto file = test::cached_report_data_set(std::filesystem::path(VANTRI_BENCH_CACHE_DIR));
    test::InProcessServer served;
    // Filled before start_server, so no request meets a half-loaded database. The baselines later
    // read this same database through db.
    test::load_report_data_set(served.mdb.db(), file);
    std::printf("data set ready in %.1f s (%s)\n", ms_since(started) / 1000, file.c_str());
    ::sync();  // the copy's writes reach the disk before anything is timed
    served.start_server("local");
    const test::SessionCookie admin = test::sign_in(served.mdb.db(), 1);
    test::HttpTestClient client(served.port);
    const Db& db = served.mdb.db();

    std::string last_month_end, customer_key;
    // The parameters come from the data, so the periods and the partner have rows to report
    // whatever day the benchmark runs. The second query picks the 'P:' key with the most entries,
    // the heaviest statement; the data set must hold at least one such entry.
    db.read([&](sqlite3* conn) {
        Stmt last(conn, "SELECT substr(MAX(biz_time), 1, 10) FROM stock_ledger;");
        last.step();
        last_month_end = last.column_text(0);
        Stmt busiest(conn, "SELECT partner_key FROM ar_ap_entry WHERE partner_key LIKE 'P:%' AND direction = 1 "
                           "GROUP BY partner_key ORDER BY COUNT(*) DESC LIMIT 1;");
        busiest.step();
        customer_key = busiest.column_text(0);
    });
    // Keeps the year and month with their dashes: 2025-03-31 gives "2025-03-" and then 2025-03-01.
    const std::string month_from = last_month_end.substr(0, 8) + "01";
    const std::string today = today_text();
    // Changes the year as text and keeps month and day: 2025-06-15 becomes 2022-06-15.
    const std::string three_years_back = std::to_string(std::stoi(today.substr(0, 4)) - 3) + today.substr(4);
    std::printf("newest month %s..%s, three years back from %s, statement of %s\n", month_from.c_str(),
                last_month_end.c_str(), three_years_back.c_str(), customer_key.c_str());

    // The first answer of each route warms the readers' page caches and is not timed.
    auto route = [&](const std::string& path) {
        // A reply other than 200 is printed but does not stop the run, and its time still enters
        // the median; a "failed" line in the output means the figure for that route is not usable.
        auto ask = [&] {
            const auto reply = client.send_as(admin, "GET", path);
            if (reply.status != 200) std::printf("%s failed: %d %s\n", path.c_str(), reply.status, reply.body.c_str());
        };
        ask();
        return median_ms(kRouteRuns, ask);
    };
    // Reads through the same Db as the server. Unlike route, it has no untimed first call, so the
    // first run counts.
    auto raw = [&](const std::string& sql, const std::vector<std::string>& texts, int runs = kBaselineRuns) {
        return median_ms(runs, [&] { db.read([&](sqlite3* conn) { run_all(conn, sql, texts); }); });
    };
    // A yardstick for plans that touch the whole ledger; it is printed alone and enters no ratio.
    const double bare_scan = raw("SELECT COUNT(*), SUM(qty), SUM(amount_cents) FROM stock_ledger;", {});
    std::printf("bare scan of the ledger (raw SQLite): %.1f ms\n", bare_scan);

    struct Line {
        std::string name;
        double route_ms;
        std::string baseline;
        double baseline_ms;
    };
    std::vector<Line> lines;
    // The loop below cuts the dates out of this text by position, so the parameter names, their
    // order and the ten-character dates must stay as they are.
    const std::string month = "from=" + month_from + "&to=" + last_month_end;
    const std::string long_period = "from=" + three_years_back + "&to=" + today;
    // Values in a braced list are evaluated left to right, so the route is timed before its
    // baseline; in the goods flow loop the baseline runs first.
    lines.push_back({"stock balance", route("/api/reports/stock-balance"), "balances joined to items and warehouses",
                     raw("SELECT i.code, w.code, b.qty, b.amount_cents FROM stock_balance b JOIN item i ON i.id = "
                         "b.item_id JOIN warehouse w ON w.id = b.warehouse_id WHERE i.is_deleted = 0 AND w.is_deleted = 0 "
                         "ORDER BY i.code, w.code;", {})});
    for (const auto& [label, query] : {std::pair<std::string, std::string>{"newest month", month},
                                       {"three years back", long_period}}) {
        // "from=" is 5 characters, so the first date fills positions 5 to 14, "&to=" 15 to 18, and
        // the second starts at 19. The start gets a time because ?1 is compared with the full
        // biz_time; the end stays a bare day because ?2 is compared with ten characters.
        const std::string from = query.substr(5, 10) + " 00:00:00";
        const std::string to = query.substr(19);
        // Timed once per period and used for both reports below, so their ratios share one
        // baseline figure.
        const double plain = raw(kPlainGoodsFlow, {from, to}, 1);
        lines.push_back({"goods flow, " + label, route("/api/reports/goods-flow?" + query),
                         "conditional sums over every ledger row", plain});
        lines.push_back({"inventory summary, " + label, route("/api/reports/inventory-summary?" + query),
                         "conditional sums over every ledger row", plain});
    }
    // The route is asked without a date, while the baseline is given today's explicitly.
    lines.push_back({"aging, as_of today, both directions", route("/api/reports/ar-ap-aging"),
                     "every entry joined to the key mapping", raw(kJoinedAging, {today}, 1)});
    lines.push_back({"dashboard", route("/api/reports/dashboard"), "debtors joined to the key mapping",
                     raw(kJoinedDebtors, {}, 1)});
    // The baseline needs both spellings of the key: "P:42" without its first two characters is
    // "42", which gives "C:42".
    lines.push_back({"statement, newest month", route("/api/reports/statement?partner_key=" + customer_key + "&" + month),
                     "lines with (? = '' OR …) conditions",
                     raw(kCatchAllStatementLines, {customer_key, "C:" + customer_key.substr(2), month_from, last_month_end})});
    for (const Line& l : lines) {
        // Below 1 the route is faster than the plain statement: 20 ms against 400 ms prints 0.05.
        // The route's time also includes HTTP and building the reply, which the baseline does not
        // have.
        std::printf("%-40s route %8.1f ms | baseline (%s) %8.1f ms | ratio %.2f\n", l.name.c_str(), l.route_ms,
                    l.baseline.c_str(), l.baseline_ms, l.route_ms / l.baseline_ms);
    }
    // A figure far above the one printed at the start hints that other work on the machine
    // disturbed the timings.
    std::printf("load average at the end: %s\n", load_average().c_str());
    return 0;
}
