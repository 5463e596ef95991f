/*
 * Drives a server with several client threads that share one counter of sales. Each thread loops
 * over send_one, which picks a write, read or report from the round number, times it and returns a
 * LoadReply for the observer. A sale's number decides its customer and date, so the receipt and
 * the report period can be worked out from the number alone. Each thread keeps its own UnpaidSale,
 * which links an accepted sale to the receipt that later pays it.
 */
#include "support/mixed_load.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace vantri::test {

namespace {

const char* const kReads[] = {"/api/items", "/api/stock/balances", "/api/documents", "/api/me"};
// Labels, and the paths they stand for; "{from}" and "{to}" are the current month.
const char* const kReports[][2] = {
    {"/api/reports/sales-summary (this month)", "/api/reports/sales-summary?from={from}&to={to}"},
    {"/api/reports/inventory-summary (this month)", "/api/reports/inventory-summary?from={from}&to={to}"},
    {"/api/reports/ar-ap-aging", "/api/reports/ar-ap-aging"},
    {"/api/reports/dashboard", "/api/reports/dashboard"},
};

using Days = std::chrono::sys_days;

Days parse_date(std::string_view text) {
    int y = 0, m = 0, d = 0;
    // sscanf needs a terminated string, which a string_view does not promise, hence the copy.
    std::sscanf(std::string(text).c_str(), "%d-%d-%d", &y, &m, &d);
    return Days{std::chrono::year{y} / m / d};
}

std::string date_text(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

std::chrono::year_month_day sale_day(int sale) {
    // Integer division keeps a day's sales together: with 100 a day, sale 250 falls 2 days after
    // the start, on 2025-01-03.
    return std::chrono::year_month_day{parse_date(kLoadSalesStart) + std::chrono::days{sale / kSalesPerDay}};
}

// Customer ids start at 1: sale 0 goes to customer 1, sale 199 to customer 200, and sale 200 to
// customer 1 again.
int sale_customer(int sale) { return 1 + sale % kLoadCustomers; }

std::string sale_body(int sale) {
    return nlohmann::json{{"doc_type", "SAL_OUT"},
                          {"warehouse_id", 1},
                          {"doc_date", date_text(sale_day(sale))},
                          {"partner_id", sale_customer(sale)},
                          {"confirm_credit", true},
                          {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", 50}}}}}
        .dump();
}

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot loop forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The period is the whole month of the given sale: sale 3100 is dated 2025-02-01, so the range
// runs from 2025-02-01 to 2025-02-28.
std::string report_path(const char* pattern, int latest_sale) {
    const auto day = sale_day(latest_sale);
    const auto first = day.year() / day.month() / 1;
    const auto last = std::chrono::year_month_day_last{day.year() / day.month() / std::chrono::last};
    return replace_all(replace_all(pattern, "{from}", date_text(first)), "{to}", date_text(std::chrono::year_month_day{last}));
}

// The client's latest acknowledged sale, until it is paid.
struct UnpaidSale {
    int sale = -1;
    std::int64_t doc_id = 0;
};

// Looks the sale's entry up among its customer's open receivables and pays it in full,
// in cash on the day of the sale. An answer other than 200 is the receipt's.
HttpReply pay(HttpTestClient& client, const SessionCookie& session, const UnpaidSale& unpaid) {
    // The key must name the customer sale_body used: sale 250 gives "P:51".
    const std::string key = "P:" + std::to_string(sale_customer(unpaid.sale));
    HttpReply open = client.send_as(session, "GET", "/api/ar-ap?direction=1&status=OPEN&partner_key=" + key);
    if (open.status != 200) return open;
    for (const nlohmann::json& entry : open.json()) {
        // Customers come round again every 200 sales, so the list may hold other open entries of
        // the same customer; the document id picks the right one.
        if (entry["doc_id"].get<std::int64_t>() != unpaid.doc_id) continue;
        const std::int64_t cents = entry["outstanding_cents"].get<std::int64_t>();
        return client.send_as(session, "POST", "/api/settlements",
                              nlohmann::json{{"direction", 1},
                                             {"partner_key", key},
                                             {"amount_cents", cents},
                                             {"account_id", 1},
                                             {"method", "CASH"},
                                             {"settled_on", date_text(sale_day(unpaid.sale))},
                                             {"allocations", {{{"entry_id", entry["id"]}, {"amount_cents", cents}}}}}
                                  .dump());
    }
    // The lookup itself answered 200, so the status is overwritten to keep a missing receivable
    // from being counted as a successful receipt.
    open.status = 404;
    open.body = "the sale's open receivable was not listed";
    return open;
}

LoadReply send_one(HttpTestClient& client, const SessionCookie& session, int round, std::atomic<int>& sales,
                   UnpaidSale& unpaid) {
    // Steps 0 to 3 write, 4 to 7 read, and 8 and 9 ask for reports.
    const int step = round % 10;
    LoadReply reply;
    HttpReply answer;
    const auto started = std::chrono::steady_clock::now();
    // Without a sale to pay, step 3 falls through to the next branch and sends another sale. The
    // time measured for a receipt covers both the lookup and the payment.
    if (step == 3 && unpaid.doc_id != 0) {
        reply.kind = LoadKind::write;
        reply.target = "/api/settlements (POST)";
        answer = pay(client, session, unpaid);
        // Cleared whatever the answer was, so a failed receipt is not tried again.
        unpaid = {};
    } else if (step < 4) {
        reply.kind = LoadKind::write;
        reply.target = "/api/documents (POST)";
        // fetch_add gives each sale of the run its own number across threads; a refused sale still
        // uses up its number.
        const int sale = sales.fetch_add(1);
        answer = client.send_as(session, "POST", "/api/documents", sale_body(sale));
        // The document id 0 marks an answer yet to be read below. A refused sale leaves the
        // earlier unpaid one in place.
        if (answer.status == 200) unpaid = {sale, 0};
    } else if (step < 8) {
        // Four consecutive steps reach all four paths, and each new round of ten shifts the order
        // by one: round 4 asks for the first path, round 14 for the second.
        reply.target = kReads[(round / 10 + step) % 4];
        answer = client.send_as(session, "GET", reply.target);
    } else {
        reply.kind = LoadKind::report;
        // Two reports fit in a round of ten, so the doubled term moves on by two: rounds 8 and 9
        // take entries 0 and 1, rounds 18 and 19 take 2 and 3.
        const auto& report = kReports[(round / 10 * 2 + step) % 4];
        reply.target = report[0];
        // The counter holds the next number, so the latest sale is one less; max covers the time
        // before the first sale.
        answer = client.send_as(session, "GET", report_path(report[1], std::max(0, sales.load() - 1)));
    }
    // The clock is read before the sale's answer is parsed, which keeps that work out of the
    // measured time.
    reply.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    reply.status = answer.status;
    if (unpaid.sale >= 0 && unpaid.doc_id == 0) {
        // Parsing with exceptions off yields a discarded value for bad text, which is_object
        // rejects, so the client thread does not throw here.
        const auto json = nlohmann::json::parse(answer.body, nullptr, false);
        if (json.is_object() && json.contains("id")) reply.doc_id = unpaid.doc_id = json["id"].get<std::int64_t>();
        // Without an id the sale could not be found among the receivables, so it is forgotten.
        if (unpaid.doc_id == 0) unpaid = {};
    }
    return reply;
}

}  // namespace

std::string_view load_customers_sql() {
    // Built once and kept for the life of the program, which keeps the returned view valid.
    // Customer, partner and map row share one id, so the number from sale_customer also serves as
    // partner_id.
    static const std::string sql = [] {
        std::string text;
        for (int id = 2; id <= kLoadCustomers; ++id) {
            const std::string n = std::to_string(id);
            text += "INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at) "
                    "VALUES (" + n + ", 'C" + n + "', '客户" + n + "', 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');\n"
                    "INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted, "
                    "created_at, updated_at) VALUES (" + n + ", 'C" + n + "', '客户" + n +
                    "', 1, 0, 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');\n"
                    "INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at) "
                    "VALUES ('customer', " + n + ", " + n + ", 'C" + n + "', 'C" + n + "', '2025-01-01 08:00:00');\n";
        }
        return text;
    }();
    return sql;
}

void run_mixed_load(int port, const SessionCookie& session, int clients, const std::function<bool()>& keep_going,
                    const std::function<void(const LoadReply&)>& observe) {
    std::atomic<int> sales{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The loop variable c is copied because it changes while threads start; the rest is
        // captured by reference and outlives the threads through the joins below. keep_going and
        // observe are called from several threads at once and must allow for that.
        threads.emplace_back([&, c] {
            HttpTestClient client(port);
            UnpaidSale unpaid;
            // Clients start at different points of the round, so that every kind runs at once.
            for (int round = c * 3; keep_going(); ++round) observe(send_one(client, session, round, sales, unpaid));
        });
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace vantri::test
