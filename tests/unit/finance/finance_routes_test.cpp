// The finance routes through the real HttpServer on a loopback port, over entries posted
// by real approvals: receipts with allocations and their reversal as JSON, refusals and
// wrongly typed bodies that write nothing, the list parameters and their scope header,
// permissions, and receipts sent in parallel.
#include "finance_server_fixture.h"

#include "core/text/time_text.h"

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Drives settlements over HTTP and reads their effect back three ways: from the reply, from the
// list routes and straight from SQL. post() and reverse() change state, while listed() and
// listed_ids() look at it through the same API a client uses. SetUp plants the entries again for
// each test, with E1 at 80000, R1 at -5000, E3 at 1000 and a payable of 5000, so the expected
// numbers and balances start from there. Where a request must be refused, a settlement_footprint
// taken beforehand is compared with one taken afterwards.
class FinanceRoutes : public FinanceServerTest {
protected:
    HttpReply post(const nlohmann::json& body) { return as_admin("POST", "/api/settlements", body.dump()); }
    HttpReply reverse(std::int64_t id) {
        return as_admin("POST", "/api/settlements/" + std::to_string(id) + "/reverse");
    }
    // "status|settled|outstanding" of an entry as GET /api/ar-ap shows it.
    std::string listed(std::int64_t entry_id, const std::string& query = "") {
        // With no query this reads the default list, which still shows settled entries but leaves
        // out voided ones. Pass a filter such as "?status=SETTLED" to look for the entry in a
        // narrower list.
        for (const nlohmann::json& row : as_admin("GET", "/api/ar-ap" + query).json()) {
            if (row["id"] == entry_id) {
                return row["status"].get<std::string>() + "|" + std::to_string(row["settled_cents"].get<std::int64_t>()) +
                       "|" + std::to_string(row["outstanding_cents"].get<std::int64_t>());
            }
        }
        // A marker rather than a failure, so that a test can also assert that an entry is absent,
        // as the voided-entry tests do.
        return "<not listed>";
    }
    // Keeps the ids in the order the route sends them, so callers check sorting as well as
    // content. It also checks the scope header on every call, for /api/ar-ap and /api/settlements
    // alike. The checks are EXPECT because gtest allows ASSERT only in functions returning void.
    std::vector<std::int64_t> listed_ids(const std::string& path) {
        const HttpReply reply = as_admin("GET", path);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("X-Vantri-Data-Scope"), "ar_ap_since_v7") << path;
        std::vector<std::int64_t> ids;
        for (const nlohmann::json& row : reply.json()) ids.push_back(row["id"]);
        return ids;
    }
    // A receipt that is allocated in full: 75000 on E1 and -5000 on R1 add up to the 70000
    // received. It names no partner, so the partner in the reply comes from the entries.
    // Afterwards E1 has 80000 - 75000 = 5000 outstanding and R1 has -5000 - (-5000) = 0.
    nlohmann::json receipt_of_e1() const {
        return nlohmann::json::parse(R"({"direction":1,"amount_cents":70000,"account_id":1,"method":"CASH",)"
                                     R"("settled_on":"2025-03-07","allocations":[{"entry_id":)" +
                                     std::to_string(w.e1) + R"(,"amount_cents":75000},{"entry_id":)" +
                                     std::to_string(w.r1) + R"(,"amount_cents":-5000}]})");
    }
};

TEST_F(FinanceRoutes, AReceiptSettlesItsEntriesAndItsReversalGivesThemBack) {
    const HttpReply created = post(receipt_of_e1());
    ASSERT_EQ(created.status, 200) << created.body;
    const nlohmann::json row = created.json();
    const std::int64_t id = row["id"];
    // Compares the whole object, so a member added to, dropped from or renamed in the reply fails
    // here. The id is copied from the reply itself because only its consistency matters.
    EXPECT_EQ(row, nlohmann::json({{"id", id}, {"settle_no", "SK20250307-0001"}, {"direction", 1},
                                   {"partner_key", "P:1"}, {"partner_name", "甲公司"}, {"amount_cents", 70000},
                                   {"settled_on", "2025-03-07"}, {"reverses_id", 0}, {"note", ""}, {"account_id", 1},
                                   {"method", "CASH"}, {"operator", "admin"}, {"repeated", false},
                                   {"reversed_by", ""}}));
    EXPECT_EQ(listed(w.e1), "PARTIAL|75000|5000");
    EXPECT_EQ(listed(w.r1), "SETTLED|-5000|0");
    // Two allocations still make one audit row, written for the settlement as a whole. The detail
    // is compared as text, so its member order counts too.
    EXPECT_EQ(sql_rows(db(), "SELECT actor, action, entity_no, detail FROM audit_log WHERE entity = 'settlement'"),
              std::vector<std::string>{R"(admin|create|SK20250307-0001|{"direction":1,"amount_cents":70000,"account_id":1})"});

    // One cent beyond E1's outstanding 5000 is refused.
    nlohmann::json over = receipt_of_e1();
    over["amount_cents"] = 5001;
    over["allocations"] = {{{"entry_id", w.e1}, {"amount_cents", 5001}}};
    EXPECT_EQ(post(over).error(),
              "400 SETTLE_OVER 核销金额超过未核销余额：单据 XSCK20250307-0001 当前未核销 50.00 元，本次核销 50.01 元");
    // R1 is settled: nothing is left to allocate to it.
    over["amount_cents"] = 1;
    // The refusal names the used-up balance, although the allocation of -1 does not match the
    // receipt of 1 either. That message tells the user to refresh and choose again.
    over["allocations"] = {{{"entry_id", w.r1}, {"amount_cents", -1}}};
    EXPECT_EQ(post(over).error(),
              "400 SETTLE_OVER 单据 XSTH20250307-0001 已无未核销余额（当前未核销 0.00 元），请刷新后重新选择");

    const std::string today = today_text();
    const HttpReply counter = reverse(id);
    ASSERT_EQ(counter.status, 200) << counter.body;
    const nlohmann::json back = counter.json();
    EXPECT_EQ(back["amount_cents"], -70000);
    EXPECT_EQ(back["note"], "撤销 SK20250307-0001");
    // The number carries the day of the reversal, not that of the receipt: 2025-03-07 would give
    // substr pieces 2025, 03 and 07, hence SK20250307. The sequence starts at 0001 for each date,
    // so the original's own number does not push it on.
    EXPECT_EQ(back["settle_no"], "SK" + today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2) + "-0001");
    EXPECT_EQ(back["settled_on"], today);
    EXPECT_EQ(back["reverses_id"], id);
    EXPECT_EQ(back["operator"], "admin");
    // Two members fewer than the fourteen of the create reply compared above: the two routes
    // answer with different shapes, and a client cannot read one as the other.
    EXPECT_EQ(back.size(), 12u);
    // Both entries return to OPEN with nothing settled, not to PARTIAL: 75000 - 75000 = 0 for E1
    // and -5000 + 5000 = 0 for R1.
    EXPECT_EQ(listed(w.e1), "OPEN|0|80000");
    EXPECT_EQ(listed(w.r1), "OPEN|0|-5000");

    // Taken after the successful reversal, so it already holds both settlements. The four refusals
    // below must add nothing to it, not even an audit row.
    const std::string before = settlement_footprint(db());
    EXPECT_EQ(reverse(id).error(), "400 INVALID_STATUS 该收付款记录已撤销");
    // A counter record is final. To undo a reversal the receipt has to be entered again.
    EXPECT_EQ(reverse(back["id"]).error(), "400 INVALID_STATUS 撤销记录不能再次撤销");
    EXPECT_EQ(reverse(424242).error(), "404 NOT_FOUND 收付款记录不存在");
    // Twenty digits do not fit in int64, whose largest value has nineteen. The route answers with
    // an internal error instead of cutting the id down to one that might exist.
    EXPECT_EQ(as_admin("POST", "/api/settlements/99999999999999999999/reverse").status, 500);
    EXPECT_EQ(settlement_footprint(db()), before);
}

TEST_F(FinanceRoutes, RefusedAndWronglyTypedBodiesWriteNothing) {
    const std::string e1 = std::to_string(w.e1), e3 = std::to_string(w.e3);
    // A fragment without braces, partner or allocations, so that each case adds just the part it
    // is about. A case that gives neither partner nor allocations is itself refused, with 请选择往来单位.
    const std::string base = R"("amount_cents":1000,"account_id":1,"method":"CASH")";
    struct Case {
        std::string body;
        std::string answer;  // "<status> <code> <message>", or the status alone for internal errors
    };
    // An empty body reads as an empty object, so "" and {} get the same answer. The large numbers
    // are picked for what a careless cast would make of them: 4294967297 is 2^32 + 1 and would
    // become direction 1 in 32 bits, and 18446744073709551615 is 2^64 - 1 and would become -1 in
    // int64. Two allocations of 9223372036854775807 are refused as out of range before their sum
    // can overflow, whereas two of 10^15 are added up and found to exceed the receipt of 100.
    const Case cases[] = {
        {"", "400 INVALID_INPUT 收付款金额必须大于 0"},
        {"{}", "400 INVALID_INPUT 收付款金额必须大于 0"},
        {"not json", "400 BAD_REQUEST 请求体不是合法 JSON"},
        {R"({"direction":4294967297,)" + base + R"(,"partner_key":"C:1"})", "400 INVALID_INPUT 收付款方向无效"},
        {R"({"amount_cents":1000,"account_id":1,"method":"cash","partner_key":"C:1"})", "400 INVALID_INPUT 结算方式无效"},
        {R"({"amount_cents":18446744073709551615,"account_id":1,"method":"CASH"})",
         "400 INVALID_INPUT 数值超出范围: amount_cents"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":)" + e1 + R"(,"amount_cents":1e19}]})",
         "400 INVALID_INPUT 数值超出范围: amount_cents"},
        {R"({"amount_cents":100,"account_id":1,"method":"CASH","allocations":[{"entry_id":)" + e1 +
             R"(,"amount_cents":9223372036854775807},{"entry_id":)" + e3 + R"(,"amount_cents":9223372036854775807}]})",
         "400 INVALID_INPUT 金额超出范围"},
        {R"({"amount_cents":100,"account_id":1,"method":"CASH","allocations":[{"entry_id":)" + e1 +
             R"(,"amount_cents":1000000000000000},{"entry_id":)" + e3 + R"(,"amount_cents":1000000000000000}]})",
         "400 INVALID_INPUT 分摊合计不能超过收付款金额"},
        {R"({"amount_cents":1000,"method":"CASH","partner_key":"C:1"})", "400 INVALID_INPUT 请选择资金账户"},
        {R"({"amount_cents":1000,"account_id":999,"method":"CASH","partner_key":"C:1"})",
         "400 INVALID_INPUT 资金账户不存在或已停用"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":)" + e1 + R"(,"amount_cents":1},{"entry_id":)" + e1 +
             R"(,"amount_cents":1}]})",
         "400 INVALID_INPUT 同一张单据不能重复分摊"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":)" + e1 + R"(,"amount_cents":1},{"entry_id":)" + e3 +
             R"(,"amount_cents":1}]})",
         "400 INVALID_INPUT 只能核销同一往来单位、同一方向的单据"},
        {R"({"direction":-1,)" + base + R"(,"allocations":[{"entry_id":)" + e1 + R"(,"amount_cents":1}]})",
         "400 SETTLE_DIRECTION 退款的分摊合计应为负（本次 0.01 元）：付款给客户只能退还退货等应退金额，收取货款请用收款"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":)" + e1 + R"(,"amount_cents":1},{"entry_id":)" +
             std::to_string(w.payable) + R"(,"amount_cents":1}]})",
         "400 INVALID_INPUT 只能核销同一方向的单据"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":)" + std::to_string(w.r1) + R"(,"amount_cents":1}]})",
         "400 SETTLE_DIRECTION 核销金额方向与未核销余额不一致"},
        {R"({)" + base + R"(,"allocations":[{"entry_id":4242,"amount_cents":1}]})", "404 NOT_FOUND 往来记录不存在"},
        {"{" + base + "}", "400 INVALID_INPUT 请选择往来单位"},
        {"{" + base + R"(,"partner_key":"C:1","settled_on":"2025-02-30"})",
         "400 INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
        {"{" + base + R"(,"partner_key":"C:1","settled_on":"%"})", "400 INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
        {R"({"direction":"1",)" + base + R"(,"partner_key":"C:1"})", "500"},
        {R"({"amount_cents":"1000","account_id":1,"method":"CASH","partner_key":"C:1"})", "500"},
        {"{" + base + R"(,"partner_key":5})", "500"},
        {"{" + base + R"(,"partner_key":"C:1","note":null})", "500"},
        {"{" + base + R"(,"partner_key":"C:1","allocations":"none"})", "500"},
        {"{" + base + R"(,"partner_key":"C:1","allocations":{"entry_id":1}})", "500"},
        {"{" + base + R"(,"partner_key":"C:1","allocations":[5]})", "500"},
        {"{" + base + R"(,"allocations":[{"entry_id":")" + e1 + R"(","amount_cents":1}]})", "500"},
        {"[]", "500"},
        {"5", "500"},
    };
    // Taken once for the whole table, so anything a refused case writes also shows in the cases
    // after it; the first failing body is the one to look at.
    const std::string before = settlement_footprint(db());
    for (const Case& c : cases) {
        const HttpReply reply = as_admin("POST", "/api/settlements", c.body);
        // These bodies are valid JSON with a value of the wrong type, such as a string for a
        // number or null for a text. Only the status and the code are fixed for them, not the
        // message.
        if (c.answer == "500") {
            EXPECT_EQ(reply.status, 500) << c.body << " " << reply.body;
            EXPECT_EQ(reply.json()["code"], "INTERNAL") << c.body;
        } else {
            EXPECT_EQ(reply.error(), c.answer) << c.body;
        }
        EXPECT_EQ(settlement_footprint(db()), before) << c.body;
    }

    // Numbers are cut toward zero and flags count as 1 and 0.
    const HttpReply lenient = post(nlohmann::json::parse(
        R"({"direction":true,"amount_cents":1000.9,"account_id":1.5,"method":"OTHER","partner_key":"C:1"})"));
    // This request succeeds and writes a settlement, so it has to stay after the loop, whose
    // footprint comparison would otherwise fail.
    ASSERT_EQ(lenient.status, 200) << lenient.body;
    EXPECT_EQ(lenient.json()["amount_cents"], 1000);
    EXPECT_EQ(lenient.json()["direction"], 1);
    EXPECT_EQ(lenient.json()["account_id"], 1);
}

TEST_F(FinanceRoutes, ASettledDocumentIsReversedOnlyAfterItsReceiptAndThenCannotBeSettled) {
    const std::string reverse_e1_doc = "/api/documents/" + std::to_string(w.e1_doc) + "/reverse";
    const HttpReply paid = post(receipt_of_e1());
    ASSERT_EQ(paid.status, 200) << paid.body;
    // Voiding the entry while 75000 is settled on it would leave the receipt allocated to nothing,
    // so the document waits until the receipt is reversed.
    EXPECT_EQ(as_admin("POST", reverse_e1_doc).error(), "400 ENTRY_SETTLED 该单据已有核销记录，请先撤销核销再反审核");
    EXPECT_EQ(listed(w.e1), "PARTIAL|75000|5000");

    ASSERT_EQ(reverse(paid.json()["id"]).status, 200);
    // The same request as the one refused above. Reversing the receipt brought E1 back to 0
    // settled, which is what lets it through now.
    const HttpReply reversed = as_admin("POST", reverse_e1_doc);
    ASSERT_EQ(reversed.status, 200) << reversed.body;
    // The body that was accepted at the start of the test is now refused, since reversing the
    // document turned its entry to VOIDED.
    EXPECT_EQ(post(receipt_of_e1()).error(), "400 ENTRY_VOIDED 往来记录已作废，不能核销");
    EXPECT_EQ(listed_ids("/api/ar-ap?status=VOIDED"), std::vector<std::int64_t>{w.e1});
    EXPECT_EQ(listed(w.e1), "<not listed>");
}

TEST_F(FinanceRoutes, AVoidedEntryIsRefusedAndListedOnlyWhenAskedFor) {
    // Sets the status by hand and leaves the document approved, which shows that the refusal and
    // the list filter go by the entry's own status and not by its document.
    exec("UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = " + std::to_string(w.e1));
    EXPECT_EQ(post(receipt_of_e1()).error(), "400 ENTRY_VOIDED 往来记录已作废，不能核销");
    EXPECT_EQ(listed_ids("/api/ar-ap?status=VOIDED"), std::vector<std::int64_t>{w.e1});
    EXPECT_EQ(listed(w.e1), "<not listed>");
}

TEST_F(FinanceRoutes, AnAdvanceUnderALegacyKeyIsListedUnderItsPartnersKey) {
    const HttpReply created =
        post(nlohmann::json::parse(R"({"partner_key":"C:1","amount_cents":1000,"account_id":1,"method":"BANK"})"));
    ASSERT_EQ(created.status, 200) << created.body;
    // The settlement keeps the key it was sent with. The match with P:1 is made when listing, so
    // stored keys of both forms have to be expected.
    EXPECT_EQ(created.json()["partner_key"], "C:1");
    EXPECT_EQ(created.json()["partner_name"], "甲公司");
    // The body gives no settled_on, and the route fills in today.
    EXPECT_EQ(created.json()["settled_on"], today_text());
    EXPECT_EQ(listed_ids("/api/settlements?partner_key=P:1"), std::vector<std::int64_t>{created.json()["id"]});
    EXPECT_EQ(listed_ids("/api/settlements?partner_key=P:2"), std::vector<std::int64_t>{});
    // An advance has no allocations, so it leaves the partner's open entries untouched.
    EXPECT_EQ(listed(w.e1), "OPEN|0|80000");
}

TEST_F(FinanceRoutes, TheListsReadTheirDirectionsAndCarryTheDataScope) {
    const auto payment = nlohmann::json::parse(R"({"direction":-1,"partner_key":"S:1","amount_cents":300,)"
                                               R"("account_id":2,"method":"ALIPAY","settled_on":"2025-03-08"})");
    const std::int64_t paid = post(payment).json()["id"];
    const std::int64_t received = post(receipt_of_e1()).json()["id"];

    using Ids = std::vector<std::int64_t>;
    // Latest entry first. The documents share one date, and the planting order was payable, E1,
    // R1, E3, so the list runs in the opposite direction.
    const Ids receivables{w.e3, w.r1, w.e1};
    EXPECT_EQ(listed_ids("/api/ar-ap"), (Ids{w.e3, w.r1, w.e1, w.payable}));
    // Apart from AP and -1, the values tried here select receivables, even 0 and the empty text.
    // When the parameter is repeated the first one counts, which the two mixed queries show from
    // both sides.
    for (const char* query : {"?direction=0", "?direction=1", "?direction=", "?direction=AR", "?direction=1&direction=-1"}) {
        EXPECT_EQ(listed_ids(std::string("/api/ar-ap") + query), receivables) << query;
    }
    for (const char* query : {"?direction=AP", "?direction=-1", "?direction=-1&direction=1"}) {
        EXPECT_EQ(listed_ids(std::string("/api/ar-ap") + query), Ids{w.payable}) << query;
    }
    // The older key C:1 finds the entries of P:1 as well. R1 is the only match because E1 still
    // has 5000 outstanding and is PARTIAL.
    EXPECT_EQ(listed_ids("/api/ar-ap?partner_key=C:1&status=SETTLED"), Ids{w.r1});

    EXPECT_EQ(listed_ids("/api/settlements"), (Ids{paid, received}));  // latest date first
    // Here AP does not mean payments as it does for /api/ar-ap: it selects receipts, and only -1
    // selects payments. The two lists read the same parameter differently, so sharing one parser
    // between them would change an answer.
    EXPECT_EQ(listed_ids("/api/settlements?direction=AP"), Ids{received});
    EXPECT_EQ(listed_ids("/api/settlements?direction=0"), Ids{received});
    EXPECT_EQ(listed_ids("/api/settlements?direction=-1"), Ids{paid});
    EXPECT_EQ(listed_ids("/api/settlements?partner_key=S:1"), Ids{paid});
    // A partner number too large for int64 matches nobody and gives an empty list, not an error.
    EXPECT_EQ(listed_ids("/api/settlements?partner_key=S:99999999999999999999"), Ids{});
    EXPECT_EQ(listed_ids("/api/ar-ap?partner_key=P:99999999999999999999"), Ids{});

    // The side a settlement settles: "1", "-1" or absent; any other value is refused.
    EXPECT_EQ(listed_ids("/api/settlements?settles=1"), Ids{received});
    EXPECT_EQ(listed_ids("/api/settlements?settles=-1"), Ids{paid});
    EXPECT_EQ(listed_ids("/api/settlements?settles=1&settles=-1"), Ids{received});
    // The value must match exactly. "%201" decodes to a space and 1, "%2B1" to +1, and "-1x" would
    // pass a parser that stops at the first wrong character. An empty value is not the same as an
    // absent parameter and is refused too.
    for (const char* value : {"0", "2", "abc", "", "1.0", "%201", "%2B1", "-1x", "AP"}) {
        const std::string before = settlement_footprint(db());
        EXPECT_EQ(as_admin("GET", std::string("/api/settlements?settles=") + value).error(),
                  "400 INVALID_INPUT 参数 settles 只能为 1（应收）或 -1（应付）")
            << value;
        EXPECT_EQ(settlement_footprint(db()), before) << value;
    }

    const nlohmann::json entry = as_admin("GET", "/api/ar-ap?direction=AP").json().at(0);
    EXPECT_EQ(entry.size(), 14u);
    EXPECT_EQ(entry["direction"], -1);
    EXPECT_EQ(entry["doc_type"], "PUR_IN");
    EXPECT_EQ(entry["partner_key"], w.supplier_key);
    // Five units at 1000 each, with nothing settled, so the outstanding amount is the same.
    EXPECT_EQ(entry["amount_cents"], 5000);
    EXPECT_EQ(entry["outstanding_cents"], 5000);
    EXPECT_EQ(entry["due_date"], "2025-03-07");
    // Written row by row, the list is the text its tree gives: members sorted, no spaces.
    const HttpReply listed = as_admin("GET", "/api/ar-ap");
    EXPECT_EQ(listed.body, listed.json().dump());
    EXPECT_EQ(listed.header("X-Vantri-Data-Scope"), "ar_ap_since_v7");

    const SessionCookie viewer = session_of("viewer", "viewer");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/ar-ap").status, 200);
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/settlements").status, 200);
    // Taken after the viewer has signed in, so the comparison covers the two refused writes alone.
    const std::string before = settlement_footprint(db());
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/settlements", receipt_of_e1().dump()).error(),
              "403 FORBIDDEN 没有权限执行该操作: finance.write");
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/settlements/" + std::to_string(paid) + "/reverse").error(),
              "403 FORBIDDEN 没有权限执行该操作: finance.write");
    EXPECT_EQ(settlement_footprint(db()), before);
}

TEST_F(FinanceRoutes, ParallelReceiptsGetConsecutiveNumbersAndNeverOversettle) {
    // Sized before the threads start: each thread writes its own element, and the vector never
    // grows and moves the others while they do.
    std::vector<HttpReply> replies(10);
    {
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            // The index is captured by value because the loop goes on changing i while the thread
            // runs.
            senders.emplace_back([&, i] {
                replies[i] = post(nlohmann::json::parse(R"({"partner_key":"C:1","amount_cents":100,"account_id":1,)"
                                                        R"("method":"CASH","settled_on":"2025-03-09"})"));
            });
        }
        // All senders must be done before the replies are read. A std::thread destroyed while
        // still joinable would end the program.
        for (std::thread& t : senders) t.join();
    }
    // Sets drop duplicates, so ten replies with a shared number would leave fewer than ten
    // elements. Equality with the expected set therefore rules out both repeats and gaps, whatever
    // order the requests arrived in.
    std::set<std::string> numbers;
    for (const HttpReply& r : replies) {
        ASSERT_EQ(r.status, 200) << r.body;
        numbers.insert(r.json()["settle_no"]);
    }
    std::set<std::string> expected;
    // Pads to four digits: 1 gives 00 + 0 + 1 = 0001, and 10 gives 00 + 10 = 0010.
    for (int i = 1; i <= 10; ++i) expected.insert("SK20250309-00" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ(numbers, expected);

    // Takes the full 1000 of E3, so the entry has room for just one of the two identical requests
    // sent below.
    const std::string whole_e3 = R"({"amount_cents":1000,"account_id":1,"method":"CASH","allocations":[{"entry_id":)" +
                                 std::to_string(w.e3) + R"(,"amount_cents":1000}]})";
    std::vector<HttpReply> twins(2);
    {
        std::thread first([&] { twins[0] = as_admin("POST", "/api/settlements", whole_e3); });
        std::thread second([&] { twins[1] = as_admin("POST", "/api/settlements", whole_e3); });
        first.join();
        second.join();
    }
    std::vector<int> statuses{twins[0].status, twins[1].status};
    // Either thread may win. Sorting makes the pair {200, 400} whichever one did, and the next
    // line picks out the refused reply.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 400}));
    const HttpReply& refused = twins[0].status == 400 ? twins[0] : twins[1];
    EXPECT_EQ(refused.error(),
              "400 SETTLE_OVER 单据 XSCK20250307-0002 已无未核销余额（当前未核销 0.00 元），请刷新后重新选择");
    EXPECT_EQ(listed(w.e3, "?status=SETTLED"), "SETTLED|1000|0");
    // Checked in the table as well as in the list: had both receipts gone through, this would read
    // 2|2000.
    EXPECT_EQ(sql_rows(db(), "SELECT COUNT(*), SUM(amount_cents) FROM settlement_allocation WHERE entry_id = " +
                                 std::to_string(w.e3)),
              std::vector<std::string>{"1|1000"});
}

}  // namespace
