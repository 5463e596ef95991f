#include "support/mixed_load.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vantri::test {

namespace {

const char* const kReads[] = {"/api/items", "/api/stock/balances", "/api/documents", "/api/me"};
const char* const kReports[] = {
    "/api/reports/sales-summary?from=2025-03-01&to=2025-03-31",
    "/api/reports/inventory-summary?from=2025-03-01&to=2025-03-31",
    "/api/reports/ar-ap-aging",
    "/api/reports/dashboard",
};

const std::string& sale_body() {
    static const std::string body = nlohmann::json{{"doc_type", "SAL_OUT"},
                                                   {"warehouse_id", 1},
                                                   {"doc_date", "2025-03-07"},
                                                   {"partner_id", 1},
                                                   {"confirm_credit", true},
                                                   {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", 50}}}}}
                                         .dump();
    return body;
}

LoadReply send_one(HttpTestClient& client, const SessionCookie& session, int round) {
    const int step = round % 10;
    LoadReply reply;
    HttpReply answer;
    const auto started = std::chrono::steady_clock::now();
    if (step < 4) {
        reply.kind = LoadKind::write;
        reply.target = "/api/documents (POST)";
        answer = client.send_as(session, "POST", "/api/documents", sale_body());
    } else if (step < 8) {
        reply.target = kReads[(round / 10 + step) % 4];
        answer = client.send_as(session, "GET", reply.target);
    } else {
        reply.kind = LoadKind::report;
        reply.target = kReports[(round / 10 * 2 + step) % 4];
        answer = client.send_as(session, "GET", reply.target);
    }
    reply.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    reply.status = answer.status;
    if (reply.kind == LoadKind::write && answer.status == 200) {
        const auto json = nlohmann::json::parse(answer.body, nullptr, false);
        if (json.is_object() && json.contains("id")) reply.doc_id = json["id"].get<std::int64_t>();
    }
    return reply;
}

}  // namespace

void run_mixed_load(int port, const SessionCookie& session, int clients, const std::function<bool()>& keep_going,
                    const std::function<void(const LoadReply&)>& observe) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            HttpTestClient client(port);
            // Clients start at different points of the round, so that every kind runs at once.
            for (int round = c * 3; keep_going(); ++round) observe(send_one(client, session, round));
        });
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace vantri::test
