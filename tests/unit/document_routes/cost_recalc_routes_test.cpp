// The cost check (GET /api/stock/cost-recalc) and the cost-adjustment drafts made from
// its differences (POST /api/cost-adjustments/drafts) through the real HttpServer: a
// listed difference drafted and approved, the refusals of the drafts route, a draft asked
// for again under its request id, the lenient parameters of the check, and a check that
// runs beside approvals and always sees one consistent state.
#include "support/server_fixture.h"

#include "core/text/time_text.h"
#include "support/document_seed.h"

#include <algorithm>
#include <atomic>
#include <functional>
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

    // A document saved with approval: one line of `qty` at `price`, of item A in warehouse
    // 1 unless told otherwise; without `with_tax` at rate 0, worth its amount.
    HttpReply save(const std::string& type, const std::string& qty, std::int64_t price, bool with_tax = false,
                   std::int64_t item = 1, std::int64_t warehouse = 1) {
        nlohmann::json line = {{"item_id", item}, {"qty", qty}, {"price_cents", price}};
        line["tax_rate_bp"] = with_tax ? 1300 : 0;
        line["price_includes_tax"] = with_tax;
        nlohmann::json b = {{"doc_type", type}, {"warehouse_id", warehouse}, {"doc_date", "2025-03-07"}, {"lines", {line}}};
        if (type == "PUR_IN" || type == "PUR_RET") b["partner_id"] = 1;
        if (type == "SAL_OUT") b["partner"] = "散客";
        return as_admin("POST", "/api/documents", b.dump());
    }
    nlohmann::json check(const std::string& query = "") {
        const HttpReply reply = as_admin("GET", "/api/stock/cost-recalc" + query);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }
    // Under the NET basis, 3 received at 113.00 with tax and 1 of them returned, the
    // receipt's ledger row then kept 13.00 below what it brought: the pair holds 2 worth
    // 200.00 in the book and 187.00 by the replay, a difference of −13.00.
    void net_return_difference(std::int64_t item, std::int64_t warehouse) {
        exec("INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('cost_basis', 'NET', "
             "'2025-01-01 00:00:00', 'test');");
        const HttpReply receipt = save("PUR_IN", "3", 11300, true, item, warehouse);
        ASSERT_EQ(receipt.status, 200);
        ASSERT_EQ(save("PUR_RET", "1", 11300, true, item, warehouse).status, 200);
        exec("UPDATE stock_ledger SET amount_cents = amount_cents - 1300 WHERE doc_id = " +
             std::to_string(receipt.json()["id"].get<std::int64_t>()) + ";");
        ASSERT_EQ(book(item, warehouse), "20000/20000");
    }
    std::string book(std::int64_t item, std::int64_t warehouse) {
        return mdb.query_text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE item_id = " + std::to_string(item) +
                              " AND warehouse_id = " + std::to_string(warehouse));
    }
    // 生成调整草稿 for the pair, under `request_id` unless it is empty.
    HttpReply draft_difference(std::int64_t item, std::int64_t warehouse, const std::string& request_id = "") {
        nlohmann::json body = {{"lines", {{{"item_id", item}, {"warehouse_id", warehouse}}}}};
        if (!request_id.empty()) body["request_id"] = request_id;
        return as_admin("POST", "/api/cost-adjustments/drafts", body.dump());
    }
    HttpReply document_act(const std::string& method, std::int64_t id, const std::string& act = "") {
        return as_admin(method, "/api/documents/" + std::to_string(id) + act);
    }
    // The pair's entry in the check: "<qty_diff>/<amount_diff_cents>", empty when not listed.
    std::string listed(std::int64_t item, std::int64_t warehouse) {
        const nlohmann::json now = check();
        for (const nlohmann::json& d : now["differences"]) {
            if (d["item_id"] == item && d["warehouse_id"] == warehouse) {
                return d["qty_diff"].get<std::string>() + "/" + std::to_string(d["amount_diff_cents"].get<std::int64_t>());
            }
        }
        return "";
    }
    std::string pair_words(std::int64_t item, std::int64_t warehouse) {
        return mdb.query_text("SELECT code || ' ' || name FROM item WHERE id = " + std::to_string(item)) + "（" +
               mdb.query_text("SELECT name FROM warehouse WHERE id = " + std::to_string(warehouse)) + "）";
    }
    static std::string today_digits() {
        std::string t = today_text();
        t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
        return t;
    }
};

TEST_F(CostRecalcRoutes, AListedDifferenceIsDraftedAsACostAdjustment) {
    net_return_difference(1, 1);
    const nlohmann::json listed = check();
    EXPECT_EQ(listed, nlohmann::json::parse(R"({"ledger_rows":2,"item_count":1,"difference_count":1,
        "qty_difference_count":0,"differences":[{"item_id":1,"item_code":"A001","item_name":"商品A",
        "warehouse_id":1,"warehouse_name":")" + mdb.query_text("SELECT name FROM warehouse WHERE id = 1") + R"(",
        "book_qty":"2","book_amount_cents":20000,"replay_qty":"2","replay_amount_cents":18700,"qty_diff":"0",
        "amount_diff_cents":-1300,"earlier_adjustments":[],"note":""}]})"));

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

    // Approved, it takes the difference out of the book, and the check lists it no more.
    EXPECT_EQ(as_admin("POST", "/api/documents/" + std::to_string(draft["id"].get<std::int64_t>()) + "/approve").status,
              200);
    EXPECT_EQ(book(1, 1), "20000/18700");
    EXPECT_EQ(check()["difference_count"], 0);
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

    // Without a request id a request drafts what the check lists when it arrives; the next
    // one, while that draft is open, is told about it.
    exec("UPDATE stock_balance SET amount_cents = 298 WHERE item_id = 1;");
    const HttpReply later = ask(pick, "");
    EXPECT_EQ(seen(later), "CBTZ" + today_digits() + "-0002 DRAFT v0");
    EXPECT_EQ(ask(pick, "").json()["code"], "COST_DIFFERENCE_DRAFTED");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header WHERE doc_type = 'CST_ADJ' AND status = 'DRAFT'"), 1);
}

TEST_F(CostRecalcRoutes, AnOpenDraftOfADifferenceIsNamedByTheNextGenerateAndTheDifferenceIsTakenOutOnce) {
    net_return_difference(1, 1);
    // Two picks of one pair in a request would take its difference out twice.
    EXPECT_EQ(as_admin("POST", "/api/cost-adjustments/drafts",
                       R"({"lines":[{"item_id":1,"warehouse_id":1},{"item_id":1,"warehouse_id":1}]})")
                  .error(),
              "400 INVALID_INPUT " + pair_words(1, 1) + " 的成本差异只能选择一次");
    const std::string no1 = "CBTZ" + today_digits() + "-0001";
    const HttpReply first = draft_difference(1, 1, "cd-1");
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(first.json()["doc_no"], no1);
    const std::int64_t id1 = first.json()["id"];

    // A new press (a new id, or none) names the open draft and makes nothing; the first
    // press sent again still gets its own answer.
    const std::string named = "409 COST_DIFFERENCE_DRAFTED " + pair_words(1, 1) + " 的成本差异已生成调整草稿 " + no1 +
                              "，尚未审核：请审核或删除该草稿，本次未生成新草稿";
    const HttpReply second = draft_difference(1, 1, "cd-2");
    EXPECT_EQ(second.error(), named);
    EXPECT_EQ(second.json()["doc_id"], id1);
    EXPECT_EQ(draft_difference(1, 1).error(), named);
    EXPECT_EQ(draft_difference(1, 1, "cd-2").error(), named);
    const HttpReply repeat = draft_difference(1, 1, "cd-1");
    EXPECT_EQ(repeat.json()["id"], id1);
    EXPECT_EQ(repeat.json()["repeated"], true);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header WHERE doc_type = 'CST_ADJ'"), 1);

    // Approved, the difference is taken out and listed no more: another press finds nothing
    // to draft, the first press sent again answers the approved draft.
    ASSERT_EQ(document_act("POST", id1, "/approve").status, 200);
    EXPECT_EQ(book(1, 1), "20000/18700");
    EXPECT_EQ(listed(1, 1), "");
    EXPECT_EQ(draft_difference(1, 1, "cd-3").error(), "400 NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(draft_difference(1, 1, "cd-1").json()["status"], "APPROVED");
    EXPECT_EQ(book(1, 1), "20000/18700");

    // A difference arising after that is a new one, drafted and approved on its own.
    exec("UPDATE stock_balance SET amount_cents = 18650 WHERE item_id = 1 AND warehouse_id = 1;");
    const HttpReply next = draft_difference(1, 1, "cd-4");
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(next.json()["doc_no"], "CBTZ" + today_digits() + "-0002");
    const std::int64_t id2 = next.json()["id"];
    EXPECT_EQ(document_act("GET", id2).json()["lines"][0]["adjust_cents"], 50);
    ASSERT_EQ(document_act("POST", id2, "/approve").status, 200);
    EXPECT_EQ(book(1, 1), "20000/18700");
    EXPECT_EQ(listed(1, 1), "");

    // Reversed, the adjustment gives its difference back to the list.
    ASSERT_EQ(document_act("POST", id1, "/reverse").status, 200);
    EXPECT_EQ(book(1, 1), "20000/20000");
    EXPECT_EQ(listed(1, 1), "0/-1300");
}

TEST_F(CostRecalcRoutes, ADraftApprovedAfterItsPairsBookMovedIsRefusedAndTheDifferenceIsTakenOutOnce) {
    struct Case {
        const char* what;
        std::int64_t item, warehouse;
        // Between drafting and approving: moves the book or changes the draft.
        std::function<HttpReply(std::int64_t draft)> between;
        // The refusal's words after the pair's label; "{no}" stands for the number of the
        // document `between` saved.
        const char* words;
        const char* book_after;  // once drafted again and approved; none: not drafted again
    };
    const Case cases[] = {
        {"a sale from the pair", 1, 1, [&](std::int64_t) { return save("SAL_OUT", "1", 5000, false, 1, 1); },
         " 生成调整草稿后结存已由 {no} 变动：本草稿调整 -13.00 元，成本重算核对现差异 -6.50 元", "10000/9350"},
        {"a receipt into the pair, which leaves the difference as it was", 2, 1,
         [&](std::int64_t) { return save("PUR_IN", "1", 11300, true, 2, 1); },
         " 生成调整草稿后结存已由 {no} 变动：本草稿调整 -13.00 元，成本重算核对现差异 -13.00 元", "30000/28700"},
        {"an adjustment typed by hand for the same amount", 1, 2,
         [&](std::int64_t) {
             return as_admin("POST", "/api/documents", R"({"doc_type":"CST_ADJ","doc_date":"2025-03-07",
                 "lines":[{"item_id":1,"warehouse_id":2,"adjust_cents":-1300,"adjust_reason":"手工调整"}]})");
         },
         " 生成调整草稿后结存已由 {no} 变动：本草稿调整 -13.00 元，成本重算核对现差异 -13.00 元", nullptr},
        {"the draft's amount changed in the form, which sends no book quantity", 2, 2,
         [&](std::int64_t draft) {
             return as_admin("PUT", "/api/documents/" + std::to_string(draft), R"({"doc_type":"CST_ADJ","doc_date":"2025-03-07",
                 "version":0,"lines":[{"item_id":2,"warehouse_id":2,"adjust_cents":-1000,"adjust_reason":"成本重算差异"}]})");
         },
         " 本草稿调整 -10.00 元，与成本重算核对现差异 -13.00 元不符", "20000/18700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net_return_difference(c.item, c.warehouse);
        const HttpReply drafted = draft_difference(c.item, c.warehouse);
        ASSERT_EQ(drafted.status, 200) << drafted.body;
        const std::int64_t id = drafted.json()["id"];
        const HttpReply between = c.between(id);
        ASSERT_EQ(between.status, 200) << between.body;
        std::string words = c.words;
        if (const auto at = words.find("{no}"); at != std::string::npos) {
            words.replace(at, 4, between.json()["doc_no"].get<std::string>());
        }
        const std::string before = book(c.item, c.warehouse);

        EXPECT_EQ(document_act("POST", id, "/approve").error(),
                  "409 COST_DIFFERENCE_CHANGED 第 1 行 " + pair_words(c.item, c.warehouse) + words +
                      "。审核会重复或错调结存，请删除本草稿，重新核对后再生成");
        EXPECT_EQ(book(c.item, c.warehouse), before);
        EXPECT_EQ(document_act("GET", id).json()["status"], "DRAFT");

        // Deleted and drafted again from what the check lists now, it is taken out once.
        ASSERT_EQ(document_act("DELETE", id).status, 200);
        if (c.book_after == nullptr) continue;
        const HttpReply again = draft_difference(c.item, c.warehouse);
        ASSERT_EQ(again.status, 200) << again.body;
        ASSERT_EQ(document_act("POST", again.json()["id"].get<std::int64_t>(), "/approve").status, 200);
        EXPECT_EQ(book(c.item, c.warehouse), c.book_after);
        EXPECT_EQ(listed(c.item, c.warehouse), "");
    }
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM doc_header WHERE doc_type = 'CST_ADJ' AND status = 'DRAFT'"), 0);
}

TEST_F(CostRecalcRoutes, APairThatReceivedATransferIsListedDraftedAndClosedAtOneAmountWhateverTheFilter) {
    // Under the NET basis, 10 received at 11.30 with tax into 主仓库 (the receipt's ledger
    // row then kept 1.30 below what it brought) and 1 returned, the 9 left transferred to
    // 二号仓, which receives 10 and returns 1 of its own: the transfer carries 88.70 by the
    // replay (90.00 in the book), so 二号仓 is 1.30 high.
    exec("INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('cost_basis', 'NET', "
         "'2025-01-01 00:00:00', 'test');");
    const HttpReply receipt = save("PUR_IN", "10", 1130, true, 1, 1);
    ASSERT_EQ(receipt.status, 200);
    exec("UPDATE stock_ledger SET amount_cents = amount_cents - 130 WHERE doc_id = " +
         std::to_string(receipt.json()["id"].get<std::int64_t>()) + ";");
    ASSERT_EQ(save("PUR_RET", "1", 1130, true, 1, 1).status, 200);
    const HttpReply transfer = as_admin("POST", "/api/documents", R"({"doc_type":"STK_TRF","warehouse_id":1,
        "target_warehouse_id":2,"doc_date":"2025-03-07","lines":[{"item_id":1,"qty":"9","price_cents":0}]})");
    ASSERT_EQ(transfer.status, 200) << transfer.body;
    ASSERT_EQ(save("PUR_IN", "10", 1130, true, 1, 2).status, 200);
    ASSERT_EQ(save("PUR_RET", "1", 1130, true, 1, 2).status, 200);
    ASSERT_EQ(book(1, 2), "180000/18000");

    // Every filter that takes the pair in lists it alike.
    auto listed_by = [&](const std::string& query) {
        std::string out;
        const nlohmann::json listed_now = check(query);
        for (const nlohmann::json& d : listed_now["differences"]) {
            out += std::to_string(d["warehouse_id"].get<std::int64_t>()) + ":" + d["qty_diff"].get<std::string>() + "/" +
                   std::to_string(d["amount_diff_cents"].get<std::int64_t>()) + " ";
        }
        return out;
    };
    const char* filters[] = {"", "?item_id=1", "?item_id=1&warehouse_id=2", "?warehouse_id=2"};
    for (const char* query : filters) EXPECT_EQ(listed_by(query), "2:0/-130 ") << query;
    EXPECT_EQ(listed_by("?item_id=1&warehouse_id=1"), "");
    EXPECT_EQ(check("?item_id=1&warehouse_id=2")["ledger_rows"], 3);

    // The draft takes what the list shows, its approval's check agrees, and the pair leaves
    // the list under every filter.
    const HttpReply drafted = draft_difference(1, 2);
    ASSERT_EQ(drafted.status, 200) << drafted.body;
    const std::int64_t id = drafted.json()["id"];
    EXPECT_EQ(document_act("GET", id).json()["lines"][0]["adjust_cents"], -130);
    const HttpReply approved = document_act("POST", id, "/approve");
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(book(1, 2), "180000/17870");
    for (const char* query : filters) EXPECT_EQ(listed_by(query), "") << query;
    EXPECT_EQ(draft_difference(1, 2).error(), "400 NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(book(1, 2), "180000/17870");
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
