// GET /api/documents over 200,000 sales issues and 2,000 purchase receipts (a rarer type):
// the plain list, the first page, page 1,000, a keyword, a date range, for both types.
// Each benchmark times the route through the real HttpServer and its request gate on a
// loopback socket, then, in the same run, the engine's read alone and the same page read
// by the straightforward statements (the type index with a sort of every document of the
// type, a count pass and a row pass), and reports all three with the ratio of the last
// two. Each benchmark first checks that both reads give the same page, count and total.
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "documents/doc_list_sql.h"
#include "documents/document_engine.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/sql_rows.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace vantri;

namespace {

constexpr int kDocuments = 202'000;  // every 101st is a purchase receipt
constexpr int kBaselineRuns = 5;

// One database with the documents, and a server over it, shared by every benchmark.
struct DocumentListWorld {
    DocumentListWorld() {
        init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::WARN)});
        // Ids grow like generated ids; dates run 500 documents a day from 2024-01-01; one
        // document in 97 has "VIP" in its remark.
        test::sql_write(served.mdb.db(), R"sql(
            INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, created_at, updated_at)
            VALUES (1, 'A001', '商品A', '件', 1, 1300, '2024-01-01 08:00:00', '2024-01-01 08:00:00');
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
                                                  std::to_string(kDocuments) + R"sql()
            INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, customer, status, total_qty,
                                    total_amount_cents, created_at, created_by, salesperson_name, remark)
            SELECT 1000000000 + i * 4096,
                   CASE WHEN i % 101 = 0 THEN 'CGRK' ELSE 'XSCK' END ||
                       strftime('%Y%m%d', date('2024-01-01', '+' || (i / 500) || ' days')) || '-' ||
                       printf('%04d', i % 500 + 1),
                   CASE WHEN i % 101 = 0 THEN 'PUR_IN' ELSE 'SAL_OUT' END,
                   date('2024-01-01', '+' || (i / 500) || ' days'), 1, '客户' || (i % 997),
                   CASE WHEN i % 50 = 0 THEN 'DRAFT' WHEN i % 77 = 0 THEN 'VOIDED' ELSE 'APPROVED' END,
                   10000 * (1 + i % 5), 100 * (1 + i % 1000), '2024-01-01 08:00:00', 'admin',
                   CASE WHEN i % 3 = 0 THEN '业务员' || (i % 7) ELSE '' END,
                   CASE WHEN i % 97 = 0 THEN 'VIP 订单 ' || i ELSE '' END
            FROM n;
            INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents)
            SELECT id + 1, id, 1, 1, total_qty, total_amount_cents * 10000 / total_qty, total_amount_cents
            FROM doc_header;
        )sql");
        served.start_server("local");
        session = test::sign_in(served.mdb.db(), 1);
    }

    test::InProcessServer served;
    test::SessionCookie session;
};

DocumentListWorld& world() {
    static DocumentListWorld instance;
    return instance;
}

// The page as the straightforward statements read it; the plain list has no totals.
DocListPage straightforward_page(const Db& db, const DocListQuery& q, bool with_totals) {
    DocListPage page;
    page.page = q.page;
    page.page_size = q.page_size;
    const DocListConditions cond = doc_list_conditions(q);
    db.read([&](sqlite3* c) {
        if (with_totals) {
            Stmt totals(c, "SELECT COUNT(*), COALESCE(SUM(h.total_amount_cents), 0) FROM doc_header h" + cond.where + ";");
            cond.bind(totals);
            totals.step();
            page.total_count = totals.column_int(0);
            page.total_amount_cents = totals.column_int(1);
        }
        Stmt rows(c, "SELECT " + std::string(kDocSummaryColumns) +
                         " FROM doc_header h JOIN warehouse w ON w.id = h.warehouse_id" + cond.where +
                         " ORDER BY h.id DESC LIMIT ? OFFSET ?;");
        const int next = cond.bind(rows);
        rows.bind_int(next, q.page_size).bind_int(next + 1, static_cast<std::int64_t>(q.page - 1) * q.page_size);
        while (rows.step()) page.rows.push_back(read_doc_summary(rows));
    });
    return page;
}

std::vector<std::int64_t> ids_of(const DocListPage& page) {
    std::vector<std::int64_t> ids;
    for (const DocSummary& s : page.rows) ids.push_back(s.id);
    return ids;
}

// `query` as the route reads it (the plain list is the first 100 without count).
void get_documents(benchmark::State& state, const std::string& path, DocListQuery query, bool plain = false) {
    DocumentListWorld& w = world();
    Db& db = w.served.mdb.db();
    if (query.page_size == 0) query.page_size = 20;
    if (plain) query.page_size = 100;

    const DocListPage baseline = straightforward_page(db, query, !plain);
    if (!plain) {
        const DocListPage shaped = w.served.services.documents.list_page(query);
        if (ids_of(shaped) != ids_of(baseline) || shaped.total_count != baseline.total_count ||
            shaped.total_amount_cents != baseline.total_amount_cents) {
            state.SkipWithError("the shaped statements answer differently");
            return;
        }
    } else {
        std::vector<std::int64_t> listed;
        for (const DocSummary& s : w.served.services.documents.list(query.doc_type, 100)) listed.push_back(s.id);
        if (listed != ids_of(baseline)) {
            state.SkipWithError("the shaped list answers differently");
            return;
        }
    }

    test::HttpTestClient client(w.served.port);
    const auto route_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const test::HttpReply reply = client.send_as(w.session, "GET", path);
        if (reply.status != 200) {
            state.SkipWithError(("status " + std::to_string(reply.status)).c_str());
            return;
        }
        benchmark::DoNotOptimize(reply.body.data());
    }

    const auto route_end = std::chrono::steady_clock::now();
    const double route_ms = std::chrono::duration<double, std::milli>(route_end - route_start).count() /
                            static_cast<double>(state.iterations());

    // The engine alone, and the straightforward statements, in the same run.
    const DocumentEngine& engine = w.served.services.documents;
    auto mean_ms = [](const std::function<void()>& read) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBaselineRuns; ++i) read();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
               kBaselineRuns;
    };
    const double engine_ms = mean_ms([&] {
        if (plain) {
            benchmark::DoNotOptimize(engine.list(query.doc_type, 100));
        } else {
            benchmark::DoNotOptimize(engine.list_page(query));
        }
    });
    const double baseline_ms = mean_ms([&] { benchmark::DoNotOptimize(straightforward_page(db, query, !plain)); });
    state.counters["matching"] = static_cast<double>(plain ? baseline.rows.size() : baseline.total_count);
    state.counters["route_ms"] = route_ms;
    state.counters["engine_ms"] = engine_ms;
    state.counters["baseline_ms"] = baseline_ms;
    state.counters["ratio"] = baseline_ms / engine_ms;
}

DocListQuery query(const char* type, int page = 1, int page_size = 20) {
    DocListQuery q;
    q.doc_type = type;
    q.page = page;
    q.page_size = page_size;
    return q;
}

DocListQuery with_keyword(DocListQuery q, const char* keyword) {
    q.keyword = keyword;
    return q;
}

DocListQuery with_dates(DocListQuery q, const char* from, const char* to) {
    q.date_from = from;
    q.date_to = to;
    return q;
}

}  // namespace

BENCHMARK_CAPTURE(get_documents, sales_plain_list, "/api/documents", query("SAL_OUT"), true);
BENCHMARK_CAPTURE(get_documents, sales_first_page, "/api/documents?page=1", query("SAL_OUT"));
BENCHMARK_CAPTURE(get_documents, sales_page_1000, "/api/documents?page=1000", query("SAL_OUT", 1000));
BENCHMARK_CAPTURE(get_documents, sales_keyword, "/api/documents?keyword=VIP", with_keyword(query("SAL_OUT"), "VIP"));
BENCHMARK_CAPTURE(get_documents, sales_june, "/api/documents?date_from=2024-06-01&date_to=2024-06-30",
                  with_dates(query("SAL_OUT"), "2024-06-01", "2024-06-30"));
BENCHMARK_CAPTURE(get_documents, purchase_plain_list, "/api/documents?doc_type=PUR_IN", query("PUR_IN"), true);
BENCHMARK_CAPTURE(get_documents, purchase_first_page, "/api/documents?doc_type=PUR_IN&page=1", query("PUR_IN"));
BENCHMARK_CAPTURE(get_documents, purchase_page_1000, "/api/documents?doc_type=PUR_IN&page=1000&page_size=2",
                  query("PUR_IN", 1000, 2));
BENCHMARK_CAPTURE(get_documents, purchase_keyword, "/api/documents?doc_type=PUR_IN&keyword=VIP",
                  with_keyword(query("PUR_IN"), "VIP"));
BENCHMARK_CAPTURE(get_documents, purchase_june,
                  "/api/documents?doc_type=PUR_IN&date_from=2024-06-01&date_to=2024-06-30",
                  with_dates(query("PUR_IN"), "2024-06-01", "2024-06-30"));

BENCHMARK_MAIN();
