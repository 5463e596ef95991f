// Saving with approval, approving drafts and the stock routes through the real HttpServer
// on a loopback port, over the document seed: the moving average seen over HTTP, the
// credit limit and its confirmation with the figures it covers, versions from query or
// body, repeated request ids, and parallel approvals that must not oversell or approve
// twice.
#include "support/server_fixture.h"

#include "core/logger.h"
#include "support/document_seed.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Runs each test against a seeded database and a started server, signed in as admin. Requests go
// out over HTTP, while count and sql_rows read the tables directly, so a test can compare a reply
// with what was stored.
class ApprovalRoutes : public ServerFixture {
protected:
    void SetUp() override {
        // The seed supplies the warehouse, items and partners that the request bodies name by id,
        // and it is in place before the server starts.
        seed_document_world(db());
        start_server("local");
        admin = admin_session();
    }

    // A document body saved with approval unless `draft`; lines of item A as (qty, price),
    // at rate 0 so that each is worth and owes its amount.
    static nlohmann::json body(const std::string& type, std::vector<std::pair<std::string, std::int64_t>> lines,
                               bool draft = false) {
        nlohmann::json b = {{"doc_type", type}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"save_as_draft", draft}};
        b["lines"] = nlohmann::json::array();
        for (const auto& [qty, price] : lines) {
            b["lines"].push_back({{"item_id", 1}, {"qty", qty}, {"price_cents", price}, {"tax_rate_bp", 0}});
        }
        // Receipts get a supplier here. A plain SAL_OUT stays without a partner, so it moves stock
        // without touching any customer's credit; customer_sale adds one where credit matters.
        if (type == "PUR_IN") b["partner_id"] = 1;
        return b;
    }
    // One unit at the given price and rate 0, so price is also the exact amount the sale adds to
    // what the customer owes.
    static nlohmann::json customer_sale(std::int64_t price, bool draft = false) {
        nlohmann::json b = body("SAL_OUT", {{"1", price}}, draft);
        b["partner_id"] = 1;
        return b;
    }
    HttpReply post(const nlohmann::json& b) { return as_admin("POST", "/api/documents", b.dump()); }
    // For requests that must succeed. The check is a non-fatal EXPECT because the function returns
    // a value, so a test runs on after a failure here.
    nlohmann::json saved(const nlohmann::json& b) {
        const HttpReply reply = post(b);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }
    static std::string approve_path(const nlohmann::json& created, const std::string& query = "") {
        return "/api/documents/" + std::to_string(created["id"].get<std::int64_t>()) + "/approve" + query;
    }
    std::int64_t count(const std::string& sql) { return mdb.query_int(sql); }
};

TEST_F(ApprovalRoutes, TheMovingAverageShowsInTheBalancesAndTheNewestLedgerRows) {
    // Two units at 300 and one at 401 give 3 units worth 600 + 401 = 1001 cents, an amount that
    // does not divide evenly by 3.
    const nlohmann::json receipt = saved(body("PUR_IN", {{"2", 300}, {"1", 401}}));
    EXPECT_EQ(receipt["version"], 1);
    EXPECT_EQ(receipt["doc_no"], "CGRK20250307-0001");
    EXPECT_EQ(sql_rows(db(), "SELECT direction, amount_cents, status, partner_key = 'P:' || (SELECT partner_id FROM "
                             "partner_legacy_map WHERE side = 'supplier' AND legacy_id = 1) FROM ar_ap_entry"),
              std::vector<std::string>{"-1|1001|OPEN|1"});
    // Each sale issues one unit at the current average: 1001 / 3 rounds to 334, then 667 / 2 =
    // 333.5 rounds to 334, and the last unit takes the remaining 333. Stock thus ends at quantity
    // 0 and amount 0 with no cent left over. The sale price of 500 plays no part in the cost.
    for (int i = 0; i < 3; ++i) saved(body("SAL_OUT", {{"1", 500}}));

    const HttpReply balances = as_admin("GET", "/api/stock/balances");
    ASSERT_EQ(balances.status, 200) << balances.body;
    EXPECT_EQ(balances.json(), nlohmann::json::parse(R"([{"amount_cents":0,"item_code":"A001","item_id":1,)"
                                                     R"("item_name":"商品A","qty":"0","unit":"件",)"
                                                     R"("warehouse_code":"MAIN","warehouse_name":")" +
                                                     mdb.query_text("SELECT name FROM warehouse WHERE id = 1") +
                                                     R"("}])"));

    const HttpReply ledger = as_admin("GET", "/api/stock/ledger?item_id=1");
    ASSERT_EQ(ledger.status, 200) << ledger.body;
    std::vector<std::int64_t> amounts;
    for (const nlohmann::json& row : ledger.json()) {
        amounts.push_back(row["amount_cents"]);
        EXPECT_EQ(row["cost_basis"], "INCLUSIVE");
        EXPECT_EQ(row["cost_basis_changed_at"], "");
        EXPECT_EQ(row.size(), 11u);
    }
    // Newest first, so the last sale leads and the two receipt lines appear in reverse order. The
    // five amounts add up to 0.
    EXPECT_EQ(amounts, (std::vector<std::int64_t>{-333, -334, -334, 401, 600}));
    EXPECT_EQ(ledger.json()[0]["doc_no"], "XSCK20250307-0003");
    EXPECT_EQ(ledger.json()[0]["qty"], "-1");
    EXPECT_EQ(as_admin("GET", "/api/stock/ledger?item_id=2").json(), nlohmann::json::array());
    EXPECT_EQ(as_admin("GET", "/api/stock/ledger").json().size(), 5u);

    // The refused sale must leave no trace. The ledger still has 5 rows, and the next successful
    // sale gets number 0004, so the refusal used up no document number.
    const HttpReply shortage = post(body("SAL_OUT", {{"1", 500}}));
    EXPECT_EQ(shortage.error(), "400 STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 0，需出库 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger"), 5);
    saved(body("PUR_IN", {{"1", 100}}));
    EXPECT_EQ(saved(body("SAL_OUT", {{"1", 500}}))["doc_no"], "XSCK20250307-0004");
}

TEST_F(ApprovalRoutes, TheStockRoutesLeaveOutDeletedItemsFromBalancesOnlyAndReadTheItemIdStrictly) {
    saved(body("PUR_IN", {{"2", 300}}));
    // Marks the item deleted while it still has stock. It disappears from the balances, but its
    // ledger row stays because that is history.
    exec("UPDATE item SET is_deleted = 1 WHERE id = 1;");
    EXPECT_EQ(as_admin("GET", "/api/stock/balances").json(), nlohmann::json::array());
    EXPECT_EQ(as_admin("GET", "/api/stock/ledger").json().size(), 1u);
    // Text that is not a number is refused, not read as 0 or as a missing filter, which would
    // return other rows.
    const HttpReply bad = as_admin("GET", "/api/stock/ledger?item_id=abc");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json()["code"], "INTERNAL");
    const SessionCookie viewer = session_of("viewer", "viewer");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/stock/balances").status, 200);
}

TEST_F(ApprovalRoutes, TheCreditLimitWarnsUntilConfirmedInTheBodyOrQuery) {
    saved(body("PUR_IN", {{"5", 100}}));
    // The limit is 100000 cents. This sale takes 80000 of it, so the next one of 20001 comes to
    // 100001, one cent over.
    saved(customer_sale(80000));
    // The counts of documents, ledger rows and audit rows are joined into one string, so a single
    // comparison shows that the warning stored nothing.
    const std::string before = sql_rows(db(), "SELECT COUNT(*) || (SELECT COUNT(*) FROM stock_ledger) || "
                                              "(SELECT COUNT(*) FROM audit_log) FROM doc_header")[0];
    EXPECT_EQ(post(customer_sale(20001)).error(),
              "400 CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 800.00，本次 200.01，超出 0.01");
    EXPECT_EQ(sql_rows(db(), "SELECT COUNT(*) || (SELECT COUNT(*) FROM stock_ledger) || "
                             "(SELECT COUNT(*) FROM audit_log) FROM doc_header")[0],
              before);
    nlohmann::json confirmed = customer_sale(20001);
    confirmed["confirm_credit"] = true;
    saved(confirmed);
    EXPECT_EQ(sql_rows(db(), "SELECT entity, detail FROM audit_log WHERE action = 'credit_over_limit'"),
              std::vector<std::string>{"doc_header|客户 甲公司 信用额度 1000.00，已占用 800.00，本次 200.01，超出 0.01"});

    // Saving a draft runs no credit check: it succeeds although the customer is already over the
    // limit. The check comes at approval.
    const nlohmann::json draft = saved(customer_sale(1, true));
    // In the query only 1 confirms. The body confirms in both requests and the warning still
    // comes, so a query value that is present decides over the body.
    for (const char* query : {"?confirm_credit=true", "?confirm_credit=yes"}) {
        EXPECT_EQ(as_admin("POST", approve_path(draft, query), R"({"confirm_credit":true})").error().substr(0, 25),
                  "400 CREDIT_LIMIT_WARNING ")
            << query;
    }
    // In this mode a confirmation does not help. Owed 80000 + 20001 = 100001, plus 1 for this
    // draft, is 2 cents over the limit.
    services.documents.set_credit_limit_mode("reject");
    EXPECT_EQ(as_admin("POST", approve_path(draft, "?confirm_credit=1")).error(),
              "400 CREDIT_LIMIT_EXCEEDED 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 1000.01，本次 0.01，超出 0.02");
    services.documents.set_credit_limit_mode("warn");
    const HttpReply approved = as_admin("POST", approve_path(draft, "?confirm_credit=1"));
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json()["status"], "APPROVED");
    EXPECT_EQ(approved.json()["version"], 1);
}

TEST_F(ApprovalRoutes, AConfirmationCoversTheFiguresItWasShownAndAGrownExcessWarnsAgain) {
    saved(body("PUR_IN", {{"5", 100}}));
    // A draft of 100001 cents against a limit of 100000, with nothing owed yet, so the first
    // warning shows owed 0 and excess 1.
    const nlohmann::json mine = saved(customer_sale(100001, true));
    const HttpReply shown = as_admin("POST", approve_path(mine), R"({"version":0})");
    EXPECT_EQ(shown.error(),
              "400 CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 0.00，本次 1000.01，超出 0.01");
    EXPECT_EQ(shown.json()["credit_owed_cents"], 0);
    EXPECT_EQ(shown.json()["credit_excess_cents"], 1);

    // Before the answer, another user approves a confirmed sale of 50,000.00 with the bare
    // flag, which goes on whatever the excess.
    nlohmann::json theirs = customer_sale(5000000);
    theirs["confirm_credit"] = true;
    saved(theirs);

    const std::string before = sql_rows(db(), "SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM ar_ap_entry) || '/' || "
                                              "(SELECT COUNT(*) FROM audit_log) FROM stock_ledger")[0];
    // Sends back the figures of the first warning. By now 5000000 is owed, so the excess is
    // 5000000 + 100001 - 100000 = 5000001, far above the confirmed 1, and the approval must warn
    // again with the new figures and store nothing.
    const HttpReply again =
        as_admin("POST", approve_path(mine, "?confirm_credit=1&credit_owed_cents=0&credit_excess_cents=1"),
                 R"({"version":0})");
    EXPECT_EQ(again.error(), "400 CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 "
                             "50000.00，本次 1000.01，超出 50000.01");
    EXPECT_EQ(again.json()["credit_owed_cents"], 5000000);
    EXPECT_EQ(again.json()["credit_excess_cents"], 5000001);
    // Stock, receivable and audit rows are counted together, with separators so that different
    // counts cannot join into the same text.
    EXPECT_EQ(sql_rows(db(), "SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM ar_ap_entry) || '/' || "
                             "(SELECT COUNT(*) FROM audit_log) FROM stock_ledger")[0],
              before);

    // Confirmed with the figures of the second warning, in the body this time.
    const HttpReply approved = as_admin("POST", approve_path(mine, "?confirm_credit=1"),
                                        R"({"version":0,"credit_owed_cents":5000000,"credit_excess_cents":5000001})");
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json()["status"], "APPROVED");
    EXPECT_EQ(sql_rows(db(), "SELECT detail FROM audit_log WHERE action = 'credit_over_limit' ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"客户 甲公司 信用额度 1000.00，已占用 50000.00，本次 1000.01，超出 50000.01"});
}

TEST_F(ApprovalRoutes, ASavedSaleGoesOnOnlyWhileNeitherFigureExceedsTheConfirmedOne) {
    // Ten units are more than the sales below use, so stock cannot be what refuses one of them.
    saved(body("PUR_IN", {{"10", 100}}));
    // Reaching the limit is allowed without confirmation, so from here a sale of 1 cent is over
    // it.
    saved(customer_sale(100000));  // exactly at the limit
    struct Case {
        const char* what;
        std::int64_t owed_change;    // added to the owed amount the warning showed
        std::int64_t excess_change;  // added to the excess it showed
        bool send_owed;
        bool send_excess;
        int status;
    };
    // A change of -1 confirms one cent less than the current figure, which is the same to the
    // server as the figure having grown by 1 since the warning. A change of 1 confirms more than
    // is now owed, which is accepted.
    const Case cases[] = {
        {"both as shown", 0, 0, true, true, 200},
        {"both above what is now", 1, 1, true, true, 200},
        {"the excess grew since", 0, -1, true, true, 400},
        {"what is owed grew since", -1, 0, true, true, 400},
        {"only the excess, as shown", 0, 0, false, true, 200},
        {"only the excess, grown", 0, -1, false, true, 400},
        {"only what is owed, grown", -1, 0, true, false, 400},
        {"the bare flag", 0, 0, false, false, 200},
    };
    for (const Case& c : cases) {
        // Asked anew in each pass because an accepted sale raises both figures: the first warning
        // shows owed 100000 and excess 1, and after that sale the next shows 100001 and 2.
        const HttpReply warning = post(customer_sale(1));
        ASSERT_EQ(warning.status, 400) << c.what << warning.body;
        nlohmann::json confirmed = customer_sale(1);
        confirmed["confirm_credit"] = true;
        // A figure that is not sent is not compared. With neither sent, the flag alone confirms
        // whatever the excess is.
        if (c.send_owed) confirmed["credit_owed_cents"] = warning.json()["credit_owed_cents"].get<std::int64_t>() + c.owed_change;
        if (c.send_excess) {
            confirmed["credit_excess_cents"] = warning.json()["credit_excess_cents"].get<std::int64_t>() + c.excess_change;
        }
        const HttpReply reply = post(confirmed);
        EXPECT_EQ(reply.status, c.status) << c.what << reply.body;
        if (c.status == 400) {
            // The refusal stored nothing, so it repeats the warning with the same figures.
            EXPECT_EQ(reply.json(), warning.json()) << c.what;
        }
    }

    // "1x" must be refused as a whole; reading only its leading 1 would confirm a figure the
    // client did not send properly.
    const HttpReply malformed =
        as_admin("POST", approve_path(saved(customer_sale(1, true)), "?confirm_credit=1&credit_excess_cents=1x"));
    EXPECT_EQ(malformed.error(), "400 INVALID_INPUT 参数格式不正确: credit_excess_cents");
}

TEST_F(ApprovalRoutes, TheQueryVersionWinsOverTheBodyAndMissingVersionsOrRequestIdsAreLogged) {
    // Five units, exactly enough for the five sales approved in this test.
    saved(body("PUR_IN", {{"5", 100}}));
    const nlohmann::json first = saved(body("SAL_OUT", {{"1", 10}}, true));
    // A draft starts at version 0, so 5 conflicts. The refusal leaves the draft as it was, and the
    // next request approves it: there the query's 0 counts and the body's 5 is ignored.
    EXPECT_EQ(as_admin("POST", approve_path(first), R"({"version":5})").error(),
              "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    EXPECT_EQ(as_admin("POST", approve_path(first, "?version=0"), R"({"version":5})").status, 200);

    const nlohmann::json second = saved(body("SAL_OUT", {{"1", 10}}, true));
    // A version given as a string counts as missing, so the mismatch with 0 is not checked and the
    // approval goes through.
    EXPECT_EQ(as_admin("POST", approve_path(second), R"({"version":"5"})").status, 200);
    const nlohmann::json third = saved(body("SAL_OUT", {{"1", 10}}, true));
    // In the query, a malformed version is an error instead of a missing one. The draft stays
    // open, and the next call approves it with a body that is not JSON and so carries no version.
    EXPECT_EQ(as_admin("POST", approve_path(third, "?version=abc")).status, 500);
    EXPECT_EQ(as_admin("POST", approve_path(third), "not json").status, 200);

    const nlohmann::json fourth = saved(body("SAL_OUT", {{"1", 10}}, true));
    TempDir logs;
    // Logging starts only now, so the file holds just the two requests that follow.
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});
    const HttpReply reply = as_admin("POST", approve_path(fourth));
    saved(body("SAL_OUT", {{"1", 10}}));  // saved with approval, without a request id
    // Closed before the file is read, so that the lines written so far are in it.
    close_logger();
    EXPECT_EQ(reply.status, 200) << reply.body;
    const std::string log = read_file(logs / "app.log");
    EXPECT_NE(log.find("[WARN]"), std::string::npos);
    EXPECT_NE(log.find("action=approve"), std::string::npos);
    EXPECT_NE(log.find("保存单据未带 request_id（无幂等键）: doc_type=SAL_OUT\n"), std::string::npos);
    // Without a version the status check answers. A repeat that sends the old version gets a 409
    // instead, as the parallel approvals in the last test show.
    EXPECT_EQ(as_admin("POST", approve_path(fourth)).error(), "400 INVALID_STATUS 只有草稿可以审核");
    EXPECT_EQ(as_admin("POST", "/api/documents/424242/approve").error(), "404 NOT_FOUND 单据不存在");
}

TEST_F(ApprovalRoutes, ARequestIdSavedAsDraftIsNotReportedAsApproved) {
    saved(body("PUR_IN", {{"5", 100}}));
    nlohmann::json draft = body("SAL_OUT", {{"1", 10}}, true);
    draft["request_id"] = "r-9";
    const nlohmann::json stored = saved(draft);
    // The same request id now asks for approval. Answering with the stored draft would look like
    // success, so the reply is a conflict that carries the draft's id, and the document stays a
    // draft.
    draft["save_as_draft"] = false;
    const HttpReply approval = post(draft);
    EXPECT_EQ(approval.error(), "409 DUPLICATE_REQUEST 该请求已存为草稿：" + stored["doc_no"].get<std::string>() + "，请打开草稿审核");
    EXPECT_EQ(approval.json()["doc_id"], stored["id"]);
    EXPECT_EQ(mdb.query_text("SELECT status FROM doc_header WHERE request_id = 'r-9'"), "DRAFT");

    nlohmann::json direct = body("SAL_OUT", {{"1", 10}});
    direct["request_id"] = "r-10";
    const nlohmann::json first = saved(direct);
    const std::int64_t rows = count("SELECT COUNT(*) FROM stock_ledger") + count("SELECT COUNT(*) FROM audit_log");
    // Repeating a request that was approved at once returns the first reply with one added field.
    // The unchanged row sum shows that no stock was issued and no audit row written a second time.
    nlohmann::json repeated = first;
    repeated["repeated"] = true;
    EXPECT_EQ(saved(direct), repeated);
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger") + count("SELECT COUNT(*) FROM audit_log"), rows);
}

TEST_F(ApprovalRoutes, ParallelIssuesNeverOversellAndADraftIsApprovedOnce) {
    // Five units at 201 cents each, against ten parallel sales of one unit. The even price keeps
    // the average at 201 after each issue, so the ledger can be checked whatever order the sales
    // run in.
    saved(body("PUR_IN", {{"5", 201}}));
    // Sized before the threads start, because each one writes to its own element by reference and
    // a growing vector would move them.
    std::vector<HttpReply> replies(10);
    std::vector<std::thread> threads;
    const std::string sale = body("SAL_OUT", {{"1", 500}}).dump();
    for (HttpReply& reply : replies) {
        threads.emplace_back([&] { reply = client().send_as(admin, "POST", "/api/documents", sale); });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::string> numbers;
    int refused = 0;
    for (const HttpReply& reply : replies) {
        if (reply.status == 200) {
            numbers.push_back(reply.json()["doc_no"]);
        } else {
            EXPECT_EQ(reply.error(), "400 STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 0，需出库 1");
            ++refused;
        }
    }
    EXPECT_EQ(refused, 5);
    // Which request gets which number depends on timing. Sorted, the five numbers must run from
    // 0001 to 0005 without a gap or a duplicate, so refused sales use up none.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"XSCK20250307-0001", "XSCK20250307-0002", "XSCK20250307-0003",
                                                 "XSCK20250307-0004", "XSCK20250307-0005"}));
    EXPECT_EQ(sql_rows(db(), "SELECT amount_cents, COUNT(*) FROM stock_ledger WHERE biz_type = 'SAL_OUT' GROUP BY 1"),
              std::vector<std::string>{"-201|5"});
    EXPECT_EQ(mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance"), "0/0");

    saved(body("PUR_IN", {{"1", 100}}));
    // A customer sale, so that its approval also writes a receivable row that can be counted
    // below.
    const nlohmann::json draft = saved(customer_sale(10, true));
    std::vector<HttpReply> approvals(2);
    threads.clear();
    for (HttpReply& reply : approvals) {
        // Both requests send version 0. The first to be approved raises it to 1, so the other
        // meets a version conflict and gets 409.
        threads.emplace_back([&] { reply = client().send_as(admin, "POST", approve_path(draft, "?version=0")); });
    }
    for (std::thread& t : threads) t.join();
    std::vector<int> statuses{approvals[0].status, approvals[1].status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
    const std::string id = std::to_string(draft["id"].get<std::int64_t>());
    // One stock row, one receivable row and one audit row show that the losing approval wrote
    // nothing in any of the three tables.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE doc_id = " + id), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ar_ap_entry WHERE doc_id = " + id), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'approve' AND entity_id = " + id), 1);
}

}  // namespace
