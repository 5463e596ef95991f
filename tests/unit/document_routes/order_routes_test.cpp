// Reversing, converting and closing through the real HttpServer on a loopback port, over
// the document seed: the answers and refusals of the three routes, the per-type
// permission of a reversal, parallel conversions and reversals, and a cost check that
// finds nothing to correct after all of it.
#include "support/server_fixture.h"

#include "core/text/time_text.h"
#include "support/document_seed.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// The tests build stock and orders through saved, act on them through act, and compare the API's
// view from detail with the tables read by balance and count. Saves leave out save_as_draft, so
// each document is approved at once and moves stock or opens an order before the next step.
class OrderRoutes : public ServerFixture {
protected:
    void SetUp() override {
        seed_document_world(db());
        start_server("local");
        admin = admin_session();
    }

    // A document saved with approval; lines of item A as (qty, price), at rate 0 so that
    // each is worth and owes its amount.
    std::int64_t saved(const std::string& type, std::vector<std::pair<std::string, std::int64_t>> lines) {
        nlohmann::json b = {{"doc_type", type}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}};
        // Set up as an array first, so an empty list of lines is sent as [] and not as null.
        b["lines"] = nlohmann::json::array();
        for (const auto& [qty, price] : lines) {
            b["lines"].push_back({{"item_id", 1}, {"qty", qty}, {"price_cents", price}, {"tax_rate_bp", 0}});
        }
        // Purchases and sales, orders included, all name partner 1; a document of another type is
        // sent without one.
        if (type == "PUR_IN" || type == "PUR_ORDER") b["partner_id"] = 1;
        if (type == "SAL_OUT" || type == "SAL_ORDER") b["partner_id"] = 1;
        const HttpReply reply = as_admin("POST", "/api/documents", b.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        // If a refused save has no id, converting the null throws, which ends the test here
        // instead of letting it work with a wrong document.
        return reply.json()["id"];
    }
    nlohmann::json detail(std::int64_t id) { return as_admin("GET", "/api/documents/" + std::to_string(id)).json(); }
    // The action is appended as it stands, so it may carry a query, as in "reverse?version=0".
    HttpReply act(std::int64_t id, const std::string& action, const std::string& body = "") {
        return as_admin("POST", "/api/documents/" + std::to_string(id) + "/" + action, body);
    }
    static std::string convert_body(std::int64_t line_id, const std::string& qty) {
        return nlohmann::json{{"lines", {{{"order_line_id", line_id}, {"qty", qty}}}}}.dump();
    }
    // Quantity in ten-thousandths and value in cents: "100000/1000" is 10 units worth 10.00.
    std::string balance() { return mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE item_id = 1 AND warehouse_id = 1"); }
    std::int64_t count(const std::string& sql) { return mdb.query_int(sql); }
    static std::string today_digits() {
        // Documents made by a conversion are numbered under today's date, not the order's, so the
        // expected number is built at run time: 2025-03-07 becomes 20250307.
        std::string t = today_text();
        t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
        return t;
    }
};

TEST_F(OrderRoutes, AReversalAnswersOkAndRefusesWhatWouldTakeBackStockThatLeft) {
    const std::int64_t receipt = saved("PUR_IN", {{"10", 100}});
    const std::int64_t issue = saved("SAL_OUT", {{"6", 500}});
    const std::int64_t ledger_rows = count("SELECT COUNT(*) FROM stock_ledger");
    // The receipt brought in 10 and the issue took 6. Taking back 10 from the remaining 4 would
    // leave -6, so the receipt can be reversed after the issue has been.
    EXPECT_EQ(act(receipt, "reverse").error(),
              "400 REVERSE_WOULD_NEGATIVE 反审核会使结存数量为负：A001 商品A 当前结存 4，需撤回 10；请先处理后续出库");
    // The refusal left no ledger rows behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger"), ledger_rows);

    const HttpReply reversed = act(issue, "reverse");
    ASSERT_EQ(reversed.status, 200) << reversed.body;
    EXPECT_EQ(reversed.json(), nlohmann::json::parse(R"({"ok":true})"));
    // The stock returns at the cost it left with, 6 × 100 = 600 cents, not at the selling price of
    // 500 each.
    EXPECT_EQ(sql_rows(db(), "SELECT biz_type, qty, amount_cents FROM stock_ledger WHERE doc_id = " +
                                 std::to_string(issue) + " AND biz_type = 'REVERSE'"),
              std::vector<std::string>{"REVERSE|60000|600"});
    EXPECT_EQ(balance(), "100000/1000");
    EXPECT_EQ(detail(issue)["status"], "VOIDED");
    // Saving with approval left version 1, and the reversal raised it to 2.
    EXPECT_EQ(detail(issue)["version"], 2);
    EXPECT_EQ(mdb.query_text("SELECT status FROM ar_ap_entry WHERE doc_id = " + std::to_string(issue)), "VOIDED");

    // The version may come in the query or in the body. When both are given the query decides: the
    // third call succeeds with version 1 in the query although the body says 0.
    EXPECT_EQ(act(receipt, "reverse?version=0").error(), "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    EXPECT_EQ(act(receipt, "reverse", R"({"version":0})").error(), "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    EXPECT_EQ(act(receipt, "reverse?version=1", R"({"version":0})").status, 200);
    EXPECT_EQ(balance(), "0/0");
    // The receipt is voided by now, so a second reversal is refused and the balance stays at zero.
    EXPECT_EQ(act(receipt, "reverse").error(), "400 INVALID_STATUS 只有已审核的单据可以反审核");
    EXPECT_EQ(act(424242, "reverse").error(), "404 NOT_FOUND 单据不存在");
    EXPECT_EQ(act(receipt, "reverse?version=abc").status, 500);
}

TEST_F(OrderRoutes, ReversingACostAdjustmentNeedsItsOwnPermission) {
    saved("PUR_IN", {{"3", 100}});
    const nlohmann::json adjust = {{"doc_type", "CST_ADJ"},
                                   {"lines", {{{"item_id", 1}, {"warehouse_id", 1}, {"adjust_cents", 50}, {"adjust_reason", "调价"}}}}};
    const HttpReply made = as_admin("POST", "/api/documents", adjust.dump());
    ASSERT_EQ(made.status, 200) << made.body;
    const std::int64_t id = made.json()["id"];
    const SessionCookie operator_session = session_of("op", "operator");
    EXPECT_EQ(client().send_as(operator_session, "POST", "/api/documents/" + std::to_string(id) + "/reverse").error(),
              "403 FORBIDDEN 没有权限执行该操作");
    // The refused attempt left the adjustment approved.
    EXPECT_EQ(detail(id)["status"], "APPROVED");
    EXPECT_EQ(act(id, "reverse").status, 200);
    // The receipt was worth 300 and the adjustment added 50; reversing it brings the value back to
    // 300 with the 3 units untouched.
    EXPECT_EQ(balance(), "30000/300");
}

TEST_F(OrderRoutes, AnOrderIsConvertedInPartsClosedAndGivenBackByReversals) {
    saved("PUR_IN", {{"20", 100}});
    const std::int64_t order = saved("SAL_ORDER", {{"10", 200}});
    EXPECT_EQ(detail(order)["order_status"], "CONFIRMED");
    // An approved order is a promise: it moves no stock and opens no receivable, so both counts
    // are 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE doc_id = " + std::to_string(order)) +
                  count("SELECT COUNT(*) FROM ar_ap_entry WHERE doc_id = " + std::to_string(order)),
              0);
    const std::int64_t line_id = detail(order)["lines"][0]["id"];

    const HttpReply four = act(order, "convert", convert_body(line_id, "4"));
    ASSERT_EQ(four.status, 200) << four.body;
    // The fields are doc_id, doc_no, status, order_status and repeated. Note doc_id here, where a
    // save answers id.
    EXPECT_EQ(four.json().size(), 5u);
    EXPECT_EQ(four.json()["doc_no"], "XSCK" + today_digits() + "-0001");
    EXPECT_EQ(four.json()["order_status"], "CONFIRMED");
    EXPECT_EQ(four.json()["status"], "APPROVED");
    EXPECT_EQ(four.json()["repeated"], false);
    const std::int64_t four_id = four.json()["doc_id"];
    EXPECT_EQ(detail(order)["lines"][0]["converted_qty"], "4");
    EXPECT_EQ(detail(order)["lines"][0]["remaining_qty"], "6");
    const nlohmann::json issue = detail(four_id);
    EXPECT_EQ(issue["status"], "APPROVED");
    // The issue is created already approved, so it starts at version 0, unlike a document approved
    // by its own save.
    EXPECT_EQ(issue["version"], 0);
    EXPECT_EQ(issue["lines"][0]["source_order_line_id"], line_id);
    EXPECT_EQ(issue["lines"][0]["tax_rate_bp"], 0);  // the order line's, not the item's

    // The excess is the smallest step a quantity can hold, one ten-thousandth. The item's unit
    // allows no decimals, but the check against the remaining 6 answers first.
    EXPECT_EQ(act(order, "convert", convert_body(line_id, "6.0001")).error(),
              "400 ORDER_QTY_EXCEEDED 下推数量超过订单剩余数量：6.0001 > 6");
    nlohmann::json twice = nlohmann::json::parse(convert_body(line_id, "1"));
    // Twice 1 would fit into the remaining 6, so this is refused for naming one line twice, not
    // for the quantity.
    twice["lines"].push_back(twice["lines"][0]);
    EXPECT_EQ(act(order, "convert", twice.dump()).error(), "400 INVALID_INPUT 同一订单行不能重复提交");
    EXPECT_EQ(act(order, "convert", R"({"lines":{}})").error(), "400 INVALID_INPUT 请选择要下推的订单行");
    EXPECT_EQ(act(order, "convert", "[1]").status, 500);
    EXPECT_EQ(act(four_id, "convert", convert_body(line_id, "1")).error(), "400 INVALID_INPUT 该单据不是订单");

    const HttpReply six = act(order, "convert", convert_body(line_id, "6"));
    ASSERT_EQ(six.status, 200) << six.body;
    EXPECT_EQ(six.json()["order_status"], "CONVERTED");
    EXPECT_EQ(act(order, "close").error(), "400 INVALID_STATUS 订单已全部转出，无需关闭");

    // Reversing the first issue gives its 4 back, and the fully converted order is open again.
    EXPECT_EQ(act(four_id, "reverse").status, 200);
    EXPECT_EQ(detail(order)["order_status"], "CONFIRMED");
    EXPECT_EQ(detail(order)["lines"][0]["remaining_qty"], "4");
    // Closing a closed order answers ok again, but the audit log below has one entry.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(act(order, "close").json(), nlohmann::json::parse(R"({"ok":true})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'close_order'"), 1);
    EXPECT_EQ(act(six.json()["doc_id"].get<std::int64_t>(), "reverse").status, 200);
    // A reversal after closing still returns the quantity, yet does not reopen the order. All 10
    // are unconverted now, and a conversion is refused for the status alone.
    EXPECT_EQ(detail(order)["order_status"], "CLOSED");
    EXPECT_EQ(detail(order)["lines"][0]["converted_qty"], "0");
    EXPECT_EQ(act(order, "convert", convert_body(line_id, "1")).error(), "400 INVALID_STATUS 订单已关闭，不能再下推");
    EXPECT_EQ(act(order, "reverse").error(), "400 INVALID_STATUS 订单不支持反审核，请使用关闭");
    EXPECT_EQ(act(four_id, "close").error(), "400 INVALID_INPUT 该单据不是销售订单");
    EXPECT_EQ(act(424242, "close").error(), "404 NOT_FOUND 订单不存在");

    const HttpReply check = as_admin("GET", "/api/stock/cost-recalc");
    ASSERT_EQ(check.status, 200) << check.body;
    // The recalculation goes over every ledger row, reversals included, and must agree with the
    // stored balances.
    EXPECT_EQ(check.json()["difference_count"], 0);
    EXPECT_EQ(check.json()["qty_difference_count"], 0);
    EXPECT_EQ(check.json()["differences"], nlohmann::json::array());
    EXPECT_EQ(check.json()["ledger_rows"], count("SELECT COUNT(*) FROM stock_ledger"));
}

TEST_F(OrderRoutes, ParallelConversionsNeverExceedTheOrderAndParallelReversalsReverseOnce) {
    // With 30 in stock, both conversions of 10 could be delivered. The order's remaining quantity
    // is what must stop the second one.
    saved("PUR_IN", {{"30", 100}});
    const std::int64_t order = saved("SAL_ORDER", {{"10", 200}});
    const std::int64_t line_id = detail(order)["lines"][0]["id"];
    std::vector<HttpReply> conversions(2);
    std::vector<std::thread> threads;
    for (HttpReply& reply : conversions) {
        threads.emplace_back([&] {
            reply = client().send_as(admin, "POST", "/api/documents/" + std::to_string(order) + "/convert",
                                     convert_body(line_id, "10"));
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<int> statuses{conversions[0].status, conversions[1].status};
    // Either request may win, so the statuses are sorted before they are compared.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 400}));
    EXPECT_EQ(detail(order)["lines"][0]["converted_qty"], "10");
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header WHERE doc_type = 'SAL_OUT'"), 1);

    const std::int64_t issue = saved("SAL_OUT", {{"2", 500}});
    std::vector<HttpReply> reversals(2);
    // The joined threads are dropped before the vector is used for the second race.
    threads.clear();
    for (HttpReply& reply : reversals) {
        threads.emplace_back([&] {
            reply = client().send_as(admin, "POST", "/api/documents/" + std::to_string(issue) + "/reverse");
        });
    }
    for (std::thread& t : threads) t.join();
    int ok = 0;
    for (const HttpReply& reply : reversals) {
        if (reply.status == 200) {
            ++ok;
        } else {
            // The loser finds the document already voided and gets the ordinary status refusal,
            // not a server error.
            EXPECT_EQ(reply.error(), "400 INVALID_STATUS 只有已审核的单据可以反审核");
        }
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE biz_type = 'REVERSE' AND doc_id = " + std::to_string(issue)), 1);
    // 30 received, 10 converted, 2 issued and 2 returned once leave 20 units worth 20.00. A second
    // reversal would have made it 22.
    EXPECT_EQ(balance(), "200000/2000");
}

}  // namespace
