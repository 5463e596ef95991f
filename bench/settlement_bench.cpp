// A receipt allocated to 1,000 entries, then its reversal, over 100,000 open receivables of
// 1,000 customers (customer 1 holds 2,000 of them), three ways in one run, each on a fresh
// database with the same rows:
//   (a) in process through SettlementService::create and reverse;
//   (b) raw SQLite doing the same reads and writes (account check, per allocation the entry
//       read, the partner resolution of the key once, the number search, the settlement
//       row, per allocation the allocation row and the two entry updates, the audit row;
//       for the reversal the row, the already-reversed test, the allocations, the number,
//       the counter record, the allocation rows and entry updates, the audit row) with
//       statements prepared once, one transaction each;
//   (c) POST /api/settlements and POST /api/settlements/{id}/reverse through the real
//       HttpServer (network mode, access log on), one request per connection.
// Each round books the receipt and reverses it, leaving every entry open again. Reports
// the milliseconds of each step, the ratio (a)/(b) as raw time over in-process time (goal
// >= 0.5), and the median time of GET /api/ar-ap?partner_key=P:1 (2,000 rows; goal under
// 100 ms) over HTTP and in process.
// Usage: settlement_bench [rounds, default 20]
#include "core/db/db.h"
#include "core/id.h"
#include "core/logger.h"
#include "core/request_context.h"
#include "core/text/time_text.h"
#include "documents/finance_json.h"
#include "documents/finance_service.h"
#include "documents/settlement_service.h"
#include "http/route_helpers.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "raw_sqlite.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using bench::check;
using bench::fail;
using Clock = std::chrono::steady_clock;

namespace {

// Must stay at or below 2,000: receipt() allocates to entries 1 to kAllocations, and prepare gives
// only the first 2,000 to partner 1. A further entry would carry another key and be refused by
// RawSettler::create.
constexpr int kAllocations = 1000;
// Both the amount each entry is opened with and the amount each allocation takes, so one receipt
// settles an entry in full (0 to 10,000 of 10,000) and its reversal brings it back to 0.
constexpr std::int64_t kEntryAmount = 10000;
// An odd number, so median() returns the true middle: index 15 / 2 = 7 of the sorted times, with
// seven on either side.
constexpr int kListRuns = 15;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Customers and partners 1–1,000 and 100,000 open sales receivables (the cash account 1
// comes with every database):
// entries 1–2,000 of partner 1, the rest spread over partners 2–1,000, dated across 2025.
void prepare(Db& db) {
    // Partner ids are copied from the customer ids, so 'P:' || p names a partner that exists. Past
    // entry 2,000 the partner is 2 + i % 999, which stays within 2 to 1,000: entry 2,001 goes to
    // partner 5, entry 2,997 to partner 2. The day offset i % 365 runs from 0 (2025-01-01) to 364
    // (2025-12-31). The amount is spliced in between the two raw strings so that it follows
    // kEntryAmount.
    test::sql_write(db, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
        INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
        SELECT i, 'C' || i, '客户' || i, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00' FROM n;
        INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted,
                             created_at, updated_at)
        SELECT id, code, name, 1, 0, 0, 1, 0, created_at, updated_at FROM customer;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
             e(i, p) AS (SELECT i, CASE WHEN i <= 2000 THEN 1 ELSE 2 + i % 999 END FROM n)
        INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key,
                                 biz_date, due_date, amount_cents, settled_cents, status, created_at, created_by)
        SELECT i, i, 'XSCK-' || i, 'SAL_OUT', 1, p, '客户' || p, 'P:' || p, date('2025-01-01', '+' || (i % 365) || ' days'),
               date('2025-01-01', '+' || (i % 365) || ' days'), )sql" + std::to_string(kEntryAmount) + R"sql(, 0, 'OPEN',
               '2025-01-01 08:00:00', 'admin'
        FROM e;
    )sql");
}

// The one input behind all three ways. Its amount equals the sum of its allocations, 1,000 ×
// 10,000 = 10,000,000 cents, and its entries share the key P:1. Direction, account and method are
// repeated as fixed values in RawSettler, so a change here has to be made there too.
SettlementCreateInput receipt() {
    SettlementCreateInput in;
    in.direction = 1;
    in.amount_cents = kAllocations * kEntryAmount;
    in.account_id = 1;
    in.method = "BANK";
    in.settled_on = "2025-06-30";
    for (int i = 1; i <= kAllocations; ++i) in.allocations.push_back({i, kEntryAmount});
    return in;
}

// Built from receipt() rather than written out, so the HTTP way books exactly what the other two
// book.
std::string receipt_json() {
    const SettlementCreateInput in = receipt();
    nlohmann::json allocations = nlohmann::json::array();
    for (const SettlementAllocationInput& a : in.allocations) {
        allocations.push_back({{"entry_id", a.entry_id}, {"amount_cents", a.amount_cents}});
    }
    return nlohmann::json{{"direction", in.direction}, {"amount_cents", in.amount_cents}, {"account_id", in.account_id},
                          {"method", in.method},       {"settled_on", in.settled_on},     {"allocations", allocations}}
        .dump();
}

// (b): the rows of one receipt and of its reversal written by hand.
class RawSettler : bench::RawSqlite {
public:
    explicit RawSettler(const std::filesystem::path& file) : RawSqlite(file) {
        account_ = prepare("SELECT 1 FROM fund_account WHERE id = ? AND is_deleted = 0 AND status = 1;");
        entry_ = prepare("SELECT id, amount_cents, settled_cents, partner_key, partner_name, direction, status FROM "
                         "ar_ap_entry WHERE id = ?;");
        partner_ = prepare("SELECT 1 FROM partner WHERE id = ?;");
        merged_ = prepare("SELECT merged_into FROM partner WHERE id = ?;");
        // Finds the day's highest number. The two bounds select the numbers that begin with the
        // stem, and the substr tests keep those whose remainder is non-empty and all digits.
        // Length is ordered before text because as text "9999" sorts above "10000"; by length the
        // five-digit number comes first.
        number_ = prepare("SELECT settle_no FROM settlement WHERE settle_no >= ? AND settle_no < ? AND "
                          "substr(settle_no, ?) <> '' AND substr(settle_no, ?) NOT GLOB '*[^0-9]*' ORDER BY "
                          "length(settle_no) DESC, settle_no DESC LIMIT 1;");
        insert_ = prepare("INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, "
                          "settled_on, reverses_id, note, created_at, created_by, account_id, method, operator) VALUES "
                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
        allocation_ = prepare("INSERT INTO settlement_allocation (id, settlement_id, entry_id, amount_cents, "
                              "created_at) VALUES (?, ?, ?, ?, ?);");
        // The right-hand sides of an UPDATE see the row as it was before, so the CASE has to add
        // ?1 again to judge the new total. With an amount of 10,000, adding 10,000 to 0 gives
        // SETTLED, adding -10,000 to that gives OPEN, and anything between gives PARTIAL. A voided
        // entry keeps its status.
        settled_ = prepare("UPDATE ar_ap_entry SET settled_cents = settled_cents + ?1, status = CASE WHEN status = "
                           "'VOIDED' THEN status WHEN settled_cents + ?1 = 0 THEN 'OPEN' WHEN settled_cents + ?1 = "
                           "amount_cents THEN 'SETTLED' ELSE 'PARTIAL' END WHERE id = ?2;");
        audit_ = prepare("INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, "
                         "request_id) VALUES (?, 'admin', ?, 'settlement', ?, ?, ?, '', '');");
        row_ = prepare("SELECT id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, "
                       "reverses_id, note, account_id, method, operator FROM settlement WHERE id = ?;");
        reversed_ = prepare("SELECT 1 FROM settlement WHERE reverses_id = ? LIMIT 1;");
        given_ = prepare("SELECT entry_id, amount_cents FROM settlement_allocation WHERE settlement_id = ?;");
    }

    // Checks every entry first and writes afterwards, all in one transaction. BEGIN IMMEDIATE
    // takes SQLite's write lock before the first read, so no other connection can change an
    // outstanding amount or take the next number between the checks and the COMMIT. Returns the id
    // that reverse() needs.
    std::int64_t create(const SettlementCreateInput& in) {
        check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
        sqlite3_bind_int64(account_, 1, in.account_id);
        if (!step(account_)) fail("no account");
        done(account_);
        std::string key, name;
        for (const SettlementAllocationInput& a : in.allocations) {
            sqlite3_bind_int64(entry_, 1, a.entry_id);
            if (!step(entry_)) fail("no entry");
            // What is still open on the entry: amount_cents less settled_cents, 10,000 - 0 in each
            // round because the round before was reversed. The columns are read before
            // done(entry_), as SQLite's column values belong to the current row.
            const std::int64_t outstanding = sqlite3_column_int64(entry_, 1) - sqlite3_column_int64(entry_, 2);
            const std::string entry_key = column(entry_, 3);
            // The first entry sets the key and name that go on the settlement; the check below
            // holds each later entry to the same key.
            if (key.empty()) {
                key = entry_key;
                name = column(entry_, 4);
            }
            if (sqlite3_column_int64(entry_, 5) != in.direction || column(entry_, 6) == "VOIDED") fail("entry");
            if (outstanding <= 0 || a.amount_cents > outstanding || entry_key != key) fail("allocation");
            done(entry_);
        }
        // The key's partner and its merge link, once: every entry carries the same key.
        sqlite3_bind_int64(partner_, 1, 1);
        if (!step(partner_)) fail("no partner");
        done(partner_);
        sqlite3_bind_int64(merged_, 1, 1);
        // The result is not used: the lookup is made so that the raw side pays for the same read.
        step(merged_);
        done(merged_);

        const std::int64_t id = generate_id();
        const std::string number = next_number(in.settled_on);
        const std::string now = now_text();
        write_settlement(id, number, key, name, in.amount_cents, in.settled_on, 0, "", now);
        write_allocations(id, in.allocations, now);
        write_audit("create", id, number,
                    R"({"direction":1,"amount_cents":)" + std::to_string(in.amount_cents) + R"(,"account_id":1})");
        check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
        return id;
    }

    // Leaves the original rows as they are and books a counter record: a second settlement with
    // the amount negated (10,000,000 becomes -10,000,000), reverses_id pointing at the first, and
    // each allocation repeated with its sign turned. The same write helpers as in create() then
    // undo the entries.
    void reverse(std::int64_t id) {
        check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
        sqlite3_bind_int64(row_, 1, id);
        if (!step(row_)) fail("no settlement");
        const std::string settle_no = column(row_, 1), key = column(row_, 3), name = column(row_, 4);
        const std::int64_t amount = sqlite3_column_int64(row_, 5);
        // A receipt is stored with reverses_id 0 and a positive amount, so either test recognises
        // a counter record, which may not be reversed itself.
        if (sqlite3_column_int64(row_, 7) != 0 || amount < 0) fail("counter record");
        done(row_);
        // An earlier reversal shows as a row whose reverses_id is this id; finding one stops a
        // second reversal from subtracting the allocations twice.
        sqlite3_bind_int64(reversed_, 1, id);
        if (step(reversed_)) fail("reversed");
        done(reversed_);
        // The allocations are gathered in full before anything is written, so the query on
        // settlement_allocation is finished when write_allocations starts inserting into that
        // table. Entry 1 with 10,000 becomes entry 1 with -10,000.
        std::vector<SettlementAllocationInput> back;
        sqlite3_bind_int64(given_, 1, id);
        while (step(given_)) back.push_back({sqlite3_column_int64(given_, 0), -sqlite3_column_int64(given_, 1)});
        done(given_);

        const std::int64_t counter = generate_id();
        const std::string now = now_text();
        // The counter record is dated and numbered by the day of the run, not by the receipt's
        // settled_on, so the two normally draw from different daily sequences.
        const std::string today = now.substr(0, 10);
        const std::string number = next_number(today);
        write_settlement(counter, number, key, name, -amount, today, id, "撤销 " + settle_no, now);
        write_allocations(counter, back, now);
        write_audit("reverse", counter, number, R"({"reverses":")" + settle_no + R"("})");
        check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
    }

private:
    // Turns 2025-06-30 into the stem "SK20250630-" and returns it with the next sequence number:
    // 0001 when the day has none, 0008 after 0007. Four digits are a minimum width, so 9999 is
    // followed by 10000. Call it inside the write transaction, or another writer could be given
    // the same number.
    std::string next_number(const std::string& date) {
        const std::string stem = "SK" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "-";
        std::string past = stem;
        // '.' is the character right after '-' in ASCII, so "SK20250630." is an upper bound just
        // above every number that starts with "SK20250630-", and the search stays a plain range.
        past.back() = '.';
        text(number_, 1, stem);
        text(number_, 2, past);
        // SQLite's substr counts from 1, so the digits after the 11-character stem begin at
        // position 12.
        sqlite3_bind_int64(number_, 3, static_cast<std::int64_t>(stem.size()) + 1);
        sqlite3_bind_int64(number_, 4, static_cast<std::int64_t>(stem.size()) + 1);
        std::int64_t sequence = 1;
        if (step(number_)) sequence = std::stoll(column(number_, 0).substr(stem.size())) + 1;
        done(number_);
        char digits[32];
        std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(sequence));
        return stem + digits;
    }
    // Serves receipt and counter record alike: the sign of the amount and the value of reverses (0
    // for a receipt) tell them apart, and reverse() relies on both. Direction 1, account 1, BANK
    // and admin are fixed to match receipt().
    void write_settlement(std::int64_t id, const std::string& number, const std::string& key, const std::string& name,
                          std::int64_t amount, const std::string& date, std::int64_t reverses, const std::string& note,
                          const std::string& now) {
        sqlite3_bind_int64(insert_, 1, id);
        text(insert_, 2, number);
        sqlite3_bind_int64(insert_, 3, 1);
        text(insert_, 4, key);
        text(insert_, 5, name);
        sqlite3_bind_int64(insert_, 6, amount);
        text(insert_, 7, date);
        sqlite3_bind_int64(insert_, 8, reverses);
        text(insert_, 9, note);
        text(insert_, 10, now);
        text(insert_, 11, "admin");
        sqlite3_bind_int64(insert_, 12, 1);
        text(insert_, 13, "BANK");
        text(insert_, 14, "admin");
        step(insert_);
        done(insert_);
    }
    // Writes each allocation row and moves its entry's settled_cents by the same signed amount, so
    // the entry totals stay equal to the sum of their allocations. Negative amounts from reverse()
    // need no separate path.
    void write_allocations(std::int64_t settlement, const std::vector<SettlementAllocationInput>& allocations,
                           const std::string& now) {
        for (const SettlementAllocationInput& a : allocations) {
            sqlite3_bind_int64(allocation_, 1, generate_id());
            sqlite3_bind_int64(allocation_, 2, settlement);
            sqlite3_bind_int64(allocation_, 3, a.entry_id);
            sqlite3_bind_int64(allocation_, 4, a.amount_cents);
            text(allocation_, 5, now);
            step(allocation_);
            done(allocation_);
            sqlite3_bind_int64(settled_, 1, a.amount_cents);
            sqlite3_bind_int64(settled_, 2, a.entry_id);
            step(settled_);
            done(settled_);
        }
    }
    // The id and number are those of the settlement just written; for a reversal that is the
    // counter record, and the reversed number stands in the detail. It runs before COMMIT, so the
    // audit row is kept or lost together with the settlement.
    void write_audit(const char* action, std::int64_t id, const std::string& number, const std::string& detail) {
        text(audit_, 1, now_text());
        text(audit_, 2, action);
        sqlite3_bind_int64(audit_, 3, id);
        text(audit_, 4, number);
        text(audit_, 5, detail);
        step(audit_);
        done(audit_);
    }
    // Set in the constructor and reused for each round, so the cost of preparing them falls
    // outside the timed calls.
    sqlite3_stmt *account_, *entry_, *partner_, *merged_, *number_, *insert_, *allocation_, *settled_, *audit_,
        *row_, *reversed_, *given_;
};

// After the rounds: every entry open again, one receipt and one counter record per round,
// their allocation rows and audit rows.
void expect_written(const Db& db, int rounds, const char* side) {
    // Joins four counts into one text to compare: settlements, allocations, audit rows, and
    // entries not back to open. For 20 rounds it expects "40/40000/40/0". Whole tables are
    // counted, so each way needs a database of its own.
    const std::string counts =
        test::sql_rows(db, "SELECT (SELECT COUNT(*) FROM settlement) || '/' || (SELECT COUNT(*) FROM "
                           "settlement_allocation) || '/' || (SELECT COUNT(*) FROM audit_log WHERE entity = "
                           "'settlement') || '/' || (SELECT COUNT(*) FROM ar_ap_entry WHERE status <> 'OPEN' OR "
                           "settled_cents <> 0)")[0];
    const std::string want = std::to_string(2 * rounds) + "/" + std::to_string(2 * rounds * kAllocations) + "/" +
                             std::to_string(2 * rounds) + "/0";
    if (counts != want) fail(std::string(side) + " wrote " + counts + ", expected " + want);
}

// Takes a copy, so sorting leaves the caller's times in round order. With an even count it returns
// the upper of the two middle values, for 20 rounds the eleventh smallest. Needs at least one
// value, so rounds must be 1 or more.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timings {
    std::vector<double> create_ms;
    std::vector<double> reverse_ms;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    test::TempDir logs;
    // At INFO rather than WARN, so that the cost of logging is part of what is timed. The files go
    // to the temporary directory, which is declared first and lasts until main returns, after
    // close_logger().
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});
    const SettlementCreateInput in = receipt();

    Timings engine;
    {
        test::MigratedDb fresh;
        prepare(fresh.db());
        // No signed-in request stands behind these direct calls, so the actor is set by hand, to
        // the name RawSettler writes.
        request_context().actor = "admin";
        SettlementService settlements(fresh.db());
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            const SettlementRow row = settlements.create(in);
            engine.create_ms.push_back(ms_since(start));
            start = Clock::now();
            // Reversing within the round is what lets the same input be booked again: it reopens
            // the entries, while the settlement, allocation and audit tables keep growing from
            // round to round.
            settlements.reverse(row.id);
            engine.reverse_ms.push_back(ms_since(start));
        }
        expect_written(fresh.db(), rounds, "the service");
    }

    Timings raw;
    {
        test::MigratedDb fresh;
        prepare(fresh.db());
        {
            // Works on the same file by its path, next to fresh.db(). The inner block ends the
            // settler before expect_written counts the rows through fresh.db().
            RawSettler settler(fresh.path());
            for (int r = 0; r < rounds; ++r) {
                auto start = Clock::now();
                const std::int64_t id = settler.create(in);
                raw.create_ms.push_back(ms_since(start));
                start = Clock::now();
                settler.reverse(id);
                raw.reverse_ms.push_back(ms_since(start));
            }
        }
        expect_written(fresh.db(), rounds, "raw SQLite");
    }

    Timings http;
    std::vector<double> list_http_ms, list_service_ms, list_text_ms;
    {
        test::InProcessServer served;
        prepare(served.mdb.db());
        served.start_server("server");
        const test::SessionCookie session = test::sign_in(served.mdb.db(), 1);
        test::HttpTestClient client(served.port);
        // Built once ahead of the loop, so making the JSON is not counted in the request times.
        const std::string body = receipt_json();
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            const test::HttpReply created = client.send_as(session, "POST", "/api/settlements", body);
            // Taken before the status check and before the reply is parsed for the id, so the time
            // covers the request alone.
            http.create_ms.push_back(ms_since(start));
            if (created.status != 200) fail("POST /api/settlements: " + created.body);
            const std::string path = "/api/settlements/" + std::to_string(created.json()["id"].get<std::int64_t>()) +
                                     "/reverse";
            start = Clock::now();
            if (client.send_as(session, "POST", path).status != 200) fail("POST " + path);
            http.reverse_ms.push_back(ms_since(start));
        }
        // Counted before the list is timed, which also confirms that the 2,000 rows of partner 1
        // are all open again.
        expect_written(served.mdb.db(), rounds, "the server");

        for (int i = 0; i < kListRuns; ++i) {
            auto start = Clock::now();
            const test::HttpReply list = client.send_as(session, "GET", "/api/ar-ap?partner_key=P:1");
            list_http_ms.push_back(ms_since(start));
            if (list.status != 200 || list.json().size() != 2000) fail("GET /api/ar-ap: " + list.body.substr(0, 200));
            start = Clock::now();
            // The same filter as the request's, asked of the service directly, so the difference
            // from the HTTP time shows what the request and the JSON add.
            const std::vector<ArApRow> rows = served.services.finance.entries(0, "P:1", "");
            list_service_ms.push_back(ms_since(start));
            // Compares the text with the HTTP body byte for byte, so both timings are known to be
            // for the same answer. The clock is not restarted after the rows, so the time taken
            // next includes fetching them, making the text and this comparison.
            if (ar_ap_rows_json(rows) != list.body) fail("the list answers other text");
            list_text_ms.push_back(ms_since(start));
        }
        // The server stops before the logger is closed, so no request is still being logged at
        // that point.
        served.stop_server();
    }
    close_logger();

    // Only the service and raw SQLite enter the ratio; each side is the median receipt plus the
    // median reversal.
    const double a = median(engine.create_ms) + median(engine.reverse_ms);
    const double b = median(raw.create_ms) + median(raw.reverse_ms);
    std::printf("cores: %u, %d rounds of a receipt allocated to %d of 100,000 entries and its reversal (medians)\n",
                std::thread::hardware_concurrency(), rounds, kAllocations);
    std::printf("(a) service     create %7.2f ms  reverse %7.2f ms\n", median(engine.create_ms), median(engine.reverse_ms));
    std::printf("(b) raw SQLite  create %7.2f ms  reverse %7.2f ms\n", median(raw.create_ms), median(raw.reverse_ms));
    std::printf("(c) HTTP        create %7.2f ms  reverse %7.2f ms\n", median(http.create_ms), median(http.reverse_ms));
    // The label compares speeds while a and b are times, hence b / a: 10 ms raw against 16 ms in
    // the service gives 0.63, and 0.50 means the service takes twice as long. The goals are only
    // printed; missing one does not change the exit code.
    std::printf("(a)/(b)         %7.2f (goal >= 0.50)\n", b / a);
    std::printf("GET /api/ar-ap?partner_key=P:1 (2,000 rows) %.2f ms (goal < 100); in process the rows %.2f ms, "
                "with their JSON text %.2f ms\n",
                median(list_http_ms), median(list_service_ms), median(list_text_ms));
    return 0;
}
