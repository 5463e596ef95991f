// The save-and-approve load the approve benchmarks share: the database a run starts from
// (the document seed, items 1-5 with plenty of stock in warehouse 1, a credit limit no
// sale reaches), the 5-line sales issue number n as the engine's input and as the body of
// POST /api/documents, and that POST sent for every document from client threads, one
// request per connection, with each request's latency.
#pragma once

#include "core/db/db.h"
#include "documents/document_engine.h"
#include "support/document_seed.h"
#include "support/http_client.h"
#include "support/sql_rows.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantri::bench {

inline constexpr int kLines = 5;
inline constexpr std::int64_t kPrice = 1250;

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void prepare_sales(Db& db) {
    test::sql_write(db, test::document_seed_sql());
    test::sql_write(db, R"sql(
        INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
        SELECT i, 'X00' || i, '商品' || i, '件', (SELECT id FROM unit WHERE code = 'JIAN'), 1300, 1, 0,
               '2025-01-01 08:00:00', '2025-01-01 08:00:00'
        FROM (SELECT 3 AS i UNION ALL SELECT 4 UNION ALL SELECT 5);
        INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at)
        SELECT 1, id, 1000000000000, 7000000000000, '2025-01-01 08:00:00' FROM item;
        UPDATE partner SET credit_limit_cents = 900000000000000 WHERE id = 1;
        UPDATE customer SET credit_limit_cents = 900000000000000 WHERE id = 1;
    )sql");
}

inline DocInput sale(int n) {
    DocInput in;
    in.doc_type = "SAL_OUT";
    in.warehouse_id = 1;
    in.doc_date = "2025-03-07";
    in.partner_id = 1;
    in.request_id = "bench-" + std::to_string(n);
    for (int i = 1; i <= kLines; ++i) {
        DocLineInput line;
        line.item_id = i;
        line.qty = 10'000 * (1 + n % 3);
        line.price_cents = kPrice;
        in.lines.push_back(line);
    }
    return in;
}

inline std::string sale_json(int n) {
    const DocInput in = sale(n);
    nlohmann::json lines = nlohmann::json::array();
    for (const DocLineInput& l : in.lines) {
        lines.push_back({{"item_id", l.item_id}, {"qty", std::to_string(l.qty / 10'000)}, {"price_cents", l.price_cents}});
    }
    return nlohmann::json{{"doc_type", in.doc_type}, {"warehouse_id", in.warehouse_id}, {"doc_date", in.doc_date},
                          {"partner_id", in.partner_id}, {"request_id", in.request_id}, {"lines", lines}}
        .dump();
}

// Ledger rows, entries and approve audit rows a run must have left: one set per document;
// empty when they are there, else what was found.
inline std::string missing_rows(const Db& db, int documents) {
    const std::string counts = test::sql_rows(db, "SELECT (SELECT COUNT(*) FROM stock_ledger) || '/' || (SELECT "
                                                  "COUNT(*) FROM ar_ap_entry) || '/' || (SELECT COUNT(*) FROM "
                                                  "audit_log WHERE action = 'approve')")[0];
    const std::string want = std::to_string(documents * kLines) + "/" + std::to_string(documents) + "/" +
                             std::to_string(documents);
    return counts == want ? std::string() : "wrote " + counts + ", expected " + want;
}

inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct HttpLoad {
    double seconds = 0;
    int failures = 0;
    std::vector<double> latencies_ms;
};

// POST /api/documents of sales 0 .. documents-1 from `threads` clients.
inline HttpLoad post_sales(int port, const test::SessionCookie& session, int documents, int threads) {
    std::vector<std::string> bodies;
    for (int n = 0; n < documents; ++n) bodies.push_back(sale_json(n));
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::mutex mutex;
    HttpLoad load;
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&] {
            test::HttpTestClient client(port);
            std::vector<double> own;
            for (int n = next++; n < documents; n = next++) {
                const auto sent = Clock::now();
                if (client.send_as(session, "POST", "/api/documents", bodies[static_cast<std::size_t>(n)]).status != 200) {
                    ++failures;
                }
                own.push_back(seconds_since(sent) * 1000.0);
            }
            std::lock_guard lock(mutex);
            load.latencies_ms.insert(load.latencies_ms.end(), own.begin(), own.end());
        });
    }
    for (std::thread& c : clients) c.join();
    load.seconds = seconds_since(start);
    load.failures = failures.load();
    return load;
}

}  // namespace vantri::bench
