// The cost check (GET /api/stock/cost-recalc) and the cost-adjustment drafts made from
// its differences (POST /api/cost-adjustments/drafts) through the real HttpServer: the
// purchase return under the NET basis, the refusals of the drafts route, a draft asked
// for again under its request id, the lenient parameters of the check, and a check that
// runs beside approvals and always sees one consistent state.
#include "support/server_fixture.h"

#include "core/text/time_text.h"
#include "support/document_seed.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

class CostRecalcRoutes : public ServerFixture {
protected:
    void SetUp() override {
        seed_document_world(db());
        start_server("local");
        admin = admin_session();
    }

    // A document of item A saved with approval: one line of `qty` at `price`.
    HttpReply save(const std::string& type, const std::string& qty, std::int64_t price, bool with_tax = false) {
        nlohmann::json line = {{"item_id", 1}, {"qty", qty}, {"price_cents", price}};
        if (with_tax) {
            line["tax_rate_bp"] = 1300;
            line["price_includes_tax"] = true;
        }
        nlohmann::json b = {{"doc_type", type}, {"warehouse_id", 1}, {"doc_date", "2025-03-07"}, {"lines", {line}}};
        if (type == "PUR_IN" || type == "PUR_RET") b["partner_id"] = 1;
        if (type == "SAL_OUT") b["partner"] = "散客";
        return as_admin("POST", "/api/documents", b.dump());
    }
    nlohmann::json check(const std::string& query = "") {
        const HttpReply reply = as_admin("GET", "/api/stock/cost-recalc" + query);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }
    static std::string today_digits() {
        std::string t = today_text();
        t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
        return t;
    }
};

TEST_F(CostRecalcRoutes, ANetPurchaseReturnIsListedAndDraftedAsACostAdjustment) {
    exec("INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('cost_basis', 'NET', "
         "'2025-01-01 00:00:00', 'test');");
    ASSERT_EQ(save("PUR_IN", "1", 11300, true).status, 200);
    ASSERT_EQ(save("PUR_RET", "1", 11300, true).status, 200);
    EXPECT_EQ(mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance"), "0/0");

    const nlohmann::json listed = check();
    EXPECT_EQ(listed, nlohmann::json::parse(R"({"ledger_rows":2,"item_count":1,"difference_count":1,
        "qty_difference_count":0,"differences":[{"item_id":1,"item_code":"A001","item_name":"商品A",
        "warehouse_id":1,"warehouse_name":")" + mdb.query_text("SELECT name FROM warehouse WHERE id = 1") + R"(",
        "book_qty":"0","book_amount_cents":0,"replay_qty":"0","replay_amount_cents":-1300,"qty_diff":"0",
        "amount_diff_cents":-1300}]})"));

    const SessionCookie operator_session = session_of("op", "operator");
    const HttpReply drafted = client().send_as(operator_session, "POST", "/api/cost-adjustments/drafts",
                                               R"({"lines":[{"item_id":1,"warehouse_id":1}]})");
    ASSERT_EQ(drafted.status, 200) << drafted.body;
    EXPECT_EQ(drafted.json()["doc_no"], "CBTZ" + today_digits() + "-0001");
    EXPECT_EQ(drafted.json()["status"], "DRAFT");
    EXPECT_EQ(drafted.json()["repeated"], false);
    const nlohmann::json draft =
        as_admin("GET", "/api/documents/" + std::to_string(drafted.json()["id"].get<std::int64_t>())).json();
    EXPECT_EQ(draft["status"], "DRAFT");
    EXPECT_EQ(draft["doc_type"], "CST_ADJ");
    EXPECT_EQ(draft["lines"][0]["adjust_cents"], -1300);
    EXPECT_EQ(draft["lines"][0]["adjust_reason"], "成本重算差异");
    EXPECT_EQ(draft["lines"][0]["warehouse_id"], 1);

    // Its approval is refused: the pair holds no quantity to carry the value.
    EXPECT_EQ(as_admin("POST", "/api/documents/" + std::to_string(draft["id"].get<std::int64_t>()) + "/approve").error(),
              "400 INVALID_INPUT 零库存不能有结存金额，请用盘点单处理");
}

TEST_F(CostRecalcRoutes, TheDraftsRouteRefusesPairsWithoutAValueDifferenceAndChangesNothing) {
    ASSERT_EQ(save("PUR_IN", "3", 100).status, 200);
    const std::int64_t documents = mdb.query_int("SELECT COUNT(*) FROM doc_header");
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"({"lines":[{"item_id":1,"warehouse_id":1}]})", "400 NO_DIFFERENCE 该商品与仓库没有成本差异"},
        {R"({"lines":[{"warehouse_id":1}]})", "400 NO_DIFFERENCE 该商品与仓库没有成本差异"},
        {R"({"lines":[]})", "400 INVALID_INPUT 请选择要生成调整单的差异行"},
        {R"({})", "400 INVALID_INPUT 请选择要生成调整单的差异行"},
        {R"([1])", "400 INVALID_INPUT 请选择要生成调整单的差异行"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_admin("POST", "/api/cost-adjustments/drafts", c.body).error(), c.error) << c.body;
    }
    EXPECT_EQ(as_admin("POST", "/api/cost-adjustments/drafts", R"({"lines":[7]})").status, 500);

    exec("UPDATE stock_balance SET qty = 40000 WHERE item_id = 1;");
    EXPECT_EQ(as_admin("POST", "/api/cost-adjustments/drafts", cases[0].body).error(),
              "400 QTY_DIFF 数量差异请使用盘点单处理");
    exec("UPDATE stock_balance SET qty = 30000, amount_cents = 301 WHERE item_id = 1;");
    const nlohmann::json listed = check();
    EXPECT_EQ(listed["difference_count"], 1);
    EXPECT_EQ(listed["qty_difference_count"], 0);
    EXPECT_EQ(listed["differences"][0]["qty_diff"], "0");
    EXPECT_EQ(listed["differences"][0]["amount_diff_cents"], -1);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header"), documents);
}

TEST_F(CostRecalcRoutes, ADraftAskedForAgainUnderItsRequestIdIsDraftedOnceAndOtherPicksUnderItAreRefused) {
    ASSERT_EQ(save("PUR_IN", "3", 100).status, 200);
    exec("UPDATE stock_balance SET amount_cents = 299 WHERE item_id = 1;");
    const std::string pick = R"({"item_id":1,"warehouse_id":1})";
    auto ask = [&](const std::string& lines, const std::string& request_id) {
        return as_admin("POST", "/api/cost-adjustments/drafts",
                        R"({"lines":[)" + lines + "]" + (request_id.empty() ? "" : R"(,"request_id":")" + request_id + "\"") + "}");
    };
    auto seen = [](const HttpReply& reply) {
        const nlohmann::json a = reply.json();
        return a.value("doc_no", "") + " " + a.value("status", "") + " v" + std::to_string(a.value("version", -1)) +
               (a.value("repeated", false) ? " repeated" : "");
    };
    const std::string no = "CBTZ" + today_digits() + "-0001";
    auto documents = [&] { return mdb.query_text("SELECT group_concat(doc_no || ' ' || status, ', ') FROM doc_header WHERE doc_type = 'CST_ADJ'"); };

    const HttpReply first = ask(pick, "cd-1");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(seen(first), no + " DRAFT v0");
    EXPECT_EQ(seen(ask(pick, "cd-1")), no + " DRAFT v0 repeated");
    EXPECT_EQ(documents(), no + " DRAFT");

    // Other picks under the id, or the id of this draft sent with a document save, are
    // other submissions.
    const std::string other = "409 DUPLICATE_REQUEST 该请求已保存为 " + no + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交";
    EXPECT_EQ(ask(R"({"item_id":1,"warehouse_id":1,"reason":"月末核对"})", "cd-1").error(), other);
    EXPECT_EQ(ask(R"({"item_id":1,"warehouse_id":2})", "cd-1").error(), other);
    EXPECT_EQ(as_admin("POST", "/api/documents", R"({"doc_type":"CST_ADJ","doc_date":"2025-03-07","save_as_draft":true,"request_id":"cd-1","lines":[{"item_id":1,"warehouse_id":1,"adjust_cents":1}]})").error(), other);
    EXPECT_EQ(documents(), no + " DRAFT");

    // Approved since, which leaves no difference to draft: the repeat still answers the draft
    // as it is now and books nothing.
    const std::int64_t id = first.json()["id"];
    ASSERT_EQ(as_admin("POST", "/api/documents/" + std::to_string(id) + "/approve", R"({"version":0})").status, 200);
    EXPECT_EQ(mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE item_id = 1"), "30000/300");
    EXPECT_EQ(seen(ask(pick, "cd-1")), no + " APPROVED v1 repeated");
    EXPECT_EQ(mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE item_id = 1"), "30000/300");
    EXPECT_EQ(documents(), no + " APPROVED");

    // Without a request id each request drafts what the check lists when it arrives.
    exec("UPDATE stock_balance SET amount_cents = 298 WHERE item_id = 1;");
    EXPECT_EQ(ask(pick, "").json()["repeated"], false);
    EXPECT_EQ(ask(pick, "").json()["repeated"], false);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header WHERE doc_type = 'CST_ADJ' AND status = 'DRAFT'"), 2);
}

TEST_F(CostRecalcRoutes, TheCheckReadsItsIdsLikeStollAndAlwaysAnswersJson) {
    ASSERT_EQ(save("PUR_IN", "3", 100).status, 200);
    exec("UPDATE stock_balance SET amount_cents = 299 WHERE item_id = 1;");
    EXPECT_EQ(check("?item_id=1x")["difference_count"], 1);
    EXPECT_EQ(check("?item_id=%201")["difference_count"], 1);
    EXPECT_EQ(check("?item_id=2")["ledger_rows"], 0);
    EXPECT_EQ(check("?item_id=2")["difference_count"], 0);
    EXPECT_EQ(check("?warehouse_id=2&item_id=1")["item_count"], 0);
    EXPECT_EQ(check("?item_id=-4&warehouse_id=0")["difference_count"], 1);
    const HttpReply csv = as_admin("GET", "/api/stock/cost-recalc?format=csv");
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(csv.json()["ledger_rows"], 1);
    const HttpReply bad = as_admin("GET", "/api/stock/cost-recalc?item_id=abc");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json()["code"], "INTERNAL");
    EXPECT_EQ(client().send_as(session_of("viewer", "viewer"), "GET", "/api/stock/cost-recalc").status, 200);
}

TEST_F(CostRecalcRoutes, TheCheckBesideApprovalsAlwaysSeesBalancesAndLedgerOfOneMoment) {
    ASSERT_EQ(save("PUR_IN", "100", 123).status, 200);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(save(i % 3 == 0 ? "PUR_IN" : "SAL_OUT", "1", 77 + i).status, 200);
        }
        done = true;
    });
    std::int64_t last_rows = 0;
    int checks = 0;
    while (!done || checks < 3) {
        const nlohmann::json c = check();
        EXPECT_EQ(c["difference_count"], 0) << c.dump();
        EXPECT_GE(c["ledger_rows"].get<std::int64_t>(), last_rows);
        last_rows = c["ledger_rows"];
        ++checks;
    }
    writer.join();
    EXPECT_EQ(check()["ledger_rows"], 31);
}

}  // namespace
