// Approvals in the real vantri-server process: a kill in the middle of eight clients
// saving with approval leaves only whole documents, and the credit-limit mode of
// config.toml takes effect at start-up.
#include "serving.h"

#include "core/db/db.h"
#include "support/document_seed.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// The eight clients may send 8 × 400 = 3200 sales, far more than the 120 answers awaited, so the
// kill arrives while they are still posting.
constexpr int kClients = 8;
constexpr int kRequestsPerClient = 400;
constexpr int kAnswersBeforeKill = 120;

// Both lines carry the same quantity and price, for items 1 and 2. A purchase names partner 1; any
// other type gets partner 0, so its sales are expected to leave no ar_ap_entry row.
nlohmann::json two_line_doc(const std::string& type, const std::string& qty, std::int64_t price) {
    return {{"doc_type", type},
            {"warehouse_id", 1},
            {"doc_date", "2025-03-07"},
            {"partner_id", type == "PUR_IN" ? 1 : 0},
            {"lines",
             {{{"item_id", 1}, {"qty", qty}, {"price_cents", price}}, {{"item_id", 2}, {"qty", qty}, {"price_cents", price}}}}};
}

// The first column of the first row of a query.
std::string first(const Db& db, const std::string& sql) {
    const auto rows = sql_rows(db, sql);
    // The placeholder matches none of the expected values, so a query without rows fails its check
    // instead of passing as empty.
    return rows.empty() ? "<no row>" : rows.front();
}

// A sandbox whose database holds the document seed before the server first starts.
class ApprovalProcess : public ServedProcessTest {
protected:
    void SetUp() override { seed_database(sandbox, document_seed_sql()); }
};

}  // namespace

TEST_F(ApprovalProcess, AKillDuringParallelApprovalsLeavesOnlyWholeDocuments) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // Stock for the whole run: at most 3200 units of each item are sold out of 100000, so no sale
    // is short of stock.
    ASSERT_EQ(call("POST", "/api/documents", two_line_doc("PUR_IN", "100000", 37).dump()).status, 200);

    std::mutex mutex;
    std::set<std::string> answered;  // numbers of documents the server reported approved
    std::atomic<int> answers{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            HttpTestClient own(link.port);
            for (int i = 0; i < kRequestsPerClient; ++i) {
                nlohmann::json sale = two_line_doc("SAL_OUT", "1", 50);
                // Ids run from c0-0 to c7-399, so no two sales share one and each is a request of
                // its own.
                sale["request_id"] = std::string("c").append(std::to_string(c)).append("-").append(std::to_string(i));
                const HttpReply reply = own.send_as(session, "POST", "/api/documents", sale.dump());
                if (reply.status != 200) return;  // the server is gone
                std::lock_guard lock(mutex);
                answered.insert(reply.json()["doc_no"].get<std::string>());
                ++answers;
            }
        });
    }
    // Not an ASSERT: returning here would destroy threads that are still joinable, which ends the
    // whole test program.
    EXPECT_TRUE(eventually([&] { return answers.load() >= kAnswersBeforeKill; }));
    server->send_signal(SIGKILL);
    // After the joins no thread touches the answered set, so it is read below without the mutex.
    for (std::thread& t : clients) t.join();
    ASSERT_EQ(server->wait_exit(), (ExitStatus{false, -1, SIGKILL}));

    ASSERT_NO_FATAL_FAILURE(serve());
    const HttpReply next = call("POST", "/api/documents", two_line_doc("SAL_OUT", "1", 50).dump());
    EXPECT_EQ(next.status, 200) << next.body;
    // With the server stopped, no row changes between the separate queries below.
    stop();

    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(first(db, "PRAGMA integrity_check"), "ok");
    // Counts balances that differ from the sum of their ledger rows. COALESCE turns the sum of no
    // rows into 0; a NULL would make the comparison NULL and hide the row.
    EXPECT_EQ(first(db, R"(SELECT COUNT(*) FROM stock_balance b WHERE qty <> (SELECT COALESCE(SUM(qty), 0) FROM stock_ledger l WHERE l.warehouse_id = b.warehouse_id AND l.item_id = b.item_id) OR amount_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM stock_ledger l WHERE l.warehouse_id = b.warehouse_id AND l.item_id = b.item_id))"),
              "0");
    // The reverse direction: stock moved in the ledger without a balance row, which the query
    // above cannot see because it starts from stock_balance.
    EXPECT_EQ(first(db, R"(SELECT COUNT(*) FROM (SELECT DISTINCT warehouse_id, item_id FROM stock_ledger) p WHERE NOT EXISTS (SELECT 1 FROM stock_balance b WHERE b.warehouse_id = p.warehouse_id AND b.item_id = p.item_id))"),
              "0");
    // Counts sales that are not whole. Each must be approved, with two lines, as many ledger rows
    // as lines, and one approval in the audit log. The comparison partner_id > 0 yields 1 or 0,
    // the number of ar_ap_entry rows required.
    EXPECT_EQ(first(db, R"(SELECT COUNT(*) FROM doc_header h WHERE h.doc_type = 'SAL_OUT' AND (h.status <> 'APPROVED' OR (SELECT COUNT(*) FROM ar_ap_entry e WHERE e.doc_id = h.id) <> (h.partner_id > 0) OR (SELECT COUNT(*) FROM stock_ledger l WHERE l.doc_id = h.id) <> (SELECT COUNT(*) FROM doc_line d WHERE d.doc_id = h.id) OR (SELECT COUNT(*) FROM doc_line d WHERE d.doc_id = h.id) <> 2 OR (SELECT COUNT(*) FROM audit_log a WHERE a.action = 'approve' AND a.entity = 'document' AND a.entity_id = h.id) <> 1))"),
              "0");
    EXPECT_EQ(first(db, R"(SELECT COUNT(*) FROM stock_ledger l LEFT JOIN doc_header h ON h.id = l.doc_id WHERE h.id IS NULL OR h.status = 'DRAFT')"),
              "0");
    // Every answered approval survived the kill; the restart's sale is one more.
    std::size_t found = 0;
    for (const std::string& doc_no : answered) {
        // Adds 1 only when exactly one approved document bears the number; a lost or doubled one
        // leaves found too small.
        found += first(db, "SELECT COUNT(*) FROM doc_header WHERE status = 'APPROVED' AND doc_no = '" + doc_no + "'") == "1";
    }
    EXPECT_EQ(found, answered.size());
    // At least, not equal: a sale may have been committed while the kill took its answer.
    EXPECT_GE(std::stoll(first(db, "SELECT COUNT(*) FROM doc_header WHERE doc_type = 'SAL_OUT'")),
              static_cast<long long>(answered.size()) + 1);
}

TEST_F(ApprovalProcess, RejectModeFromTheConfigurationRefusesEvenAConfirmedOverLimitSale) {
    ASSERT_NO_FATAL_FAILURE(serve());
    auto post = [&](const nlohmann::json& body) { return call("POST", "/api/documents", body.dump()); };
    ASSERT_EQ(post(two_line_doc("PUR_IN", "5", 100)).status, 200);
    nlohmann::json sale = {{"doc_type", "SAL_OUT"}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"partner_id", 1},
                           {"confirm_credit", true},
                           {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", 100001}, {"price_includes_tax", true}}}}};
    // One unit at 100001 cents, tax included, comes to 1000.01 against a limit of 1000.00; the
    // confirmation lets it pass while no mode is configured.
    ASSERT_EQ(post(sale).status, 200);
    sale["lines"][0]["price_cents"] = 1;
    sale["save_as_draft"] = true;
    const HttpReply draft = post(sale);
    ASSERT_EQ(draft.status, 200) << draft.body;
    stop();

    write_file(sandbox.data_dir() / "config.toml", "[sales]\ncredit_limit_mode = \"Reject\"\n");
    ASSERT_NO_FATAL_FAILURE(serve());
    // The draft is approved with the confirmation still given, so only the configured mode can
    // refuse it: 1000.01 + 0.01 = 1000.02, which is 0.02 over the limit.
    const std::string path =
        "/api/documents/" + std::to_string(draft.json()["id"].get<std::int64_t>()) + "/approve?confirm_credit=1";
    EXPECT_EQ(call("POST", path).error(),
              "400 CREDIT_LIMIT_EXCEEDED 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 1000.01，本次 0.01，超出 0.02");
}
