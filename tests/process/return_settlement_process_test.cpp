// Returns settled through the real vantri-server. A sales return's credit is paid back to
// the customer (a payment) or netted against the sale in a receipt; a purchase return's
// credit comes back from the supplier (a receipt) or is netted in a payment. A settlement
// whose allocations would move money the wrong way (a receipt booked against a return
// alone, a refund against a sale, a refund larger than what it refunds) is refused in
// words and writes nothing. After every step the cash account, the partner's statement
// and the open entries agree. A wrong-signed receipt an older version stored stays as
// stored and still answers a repeat of its request id. A price typed without tax owes its
// 价税合计 everywhere the debt is read, and settles in full at it.
#include "serving.h"

#include "core/db/db.h"
#include "documents/request_repeat.h"
#include "support/document_seed.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// One side of the books: the document that posts what the partner owes (or is owed), its
// return, and the direction of their entries.
struct Side {
    const char* name;
    int direction;
    const char* doc_type;
    const char* return_type;
};

constexpr Side kSales{"sales", 1, "SAL_OUT", "SAL_RET"};
constexpr Side kPurchases{"purchases", -1, "PUR_IN", "PUR_RET"};

class ReturnSettlementProcess : public ServedProcessTest {
protected:
    void SetUp() override { seed_database(sandbox, document_seed_sql()); }

    nlohmann::json send(const std::string& method, const std::string& path, const nlohmann::json& body,
                        int status = 200) {
        const HttpReply reply = call(method, path, body.dump());
        EXPECT_EQ(reply.status, status) << method << " " << path << " " << body.dump() << " " << reply.body;
        return reply.json();
    }
    nlohmann::json get(const std::string& path) { return nlohmann::json::parse(call("GET", path).body); }

    // An approved document of supplier 1 or customer 1, one line of item B (no tax): `qty`
    // at `price` cents.
    void document(const char* type, const std::string& qty, std::int64_t price) {
        send("POST", "/api/documents",
             {{"doc_type", type},
              {"warehouse_id", 1},
              {"doc_date", "2025-03-07"},
              {"partner_id", 1},
              {"confirm_credit", true},
              {"lines", {{{"item_id", 2}, {"qty", qty}, {"price_cents", price}, {"tax_rate_bp", 0}}}}});
    }

    // The side's entry of a document of `type`.
    nlohmann::json entry(const Side& side, const char* type) {
        for (const nlohmann::json& e : get("/api/ar-ap?direction=" + std::to_string(side.direction))) {
            if (e["doc_type"] == type) return e;
        }
        ADD_FAILURE() << "no entry of " << type;
        return nlohmann::json::object();
    }

    std::int64_t cash() {
        for (const nlohmann::json& a : get("/api/reports/fund-balances")) {
            if (a["id"] == 1) return a["balance_cents"];
        }
        ADD_FAILURE() << "no cash account";
        return 0;
    }

    // The partner's statement closes at `owed`, also when what was settled on 2025-03-08 is
    // brought forward, its open entries add up to it, and the cash account has moved by
    // `moved` since `cash_before`.
    void expect_agreement(const Side& side, const std::string& key, std::int64_t owed, std::int64_t cash_before,
                          std::int64_t moved) {
        for (const char* from : {"", "2025-03-09"}) {
            const nlohmann::json statement = get("/api/reports/statement?partner_key=" + key +
                                                 "&direction=" + std::to_string(side.direction) + "&from=" + from);
            EXPECT_EQ(statement["closing_cents"], owed) << side.name << " from " << from;
        }
        std::int64_t open = 0;
        for (const nlohmann::json& e :
             get("/api/ar-ap?direction=" + std::to_string(side.direction) + "&partner_key=" + key)) {
            open += e["outstanding_cents"].get<std::int64_t>();
        }
        EXPECT_EQ(open, owed) << side.name;
        EXPECT_EQ(cash() - cash_before, moved) << side.name;
    }

    static nlohmann::json settlement(int direction, std::int64_t amount, nlohmann::json allocations) {
        return {{"direction", direction}, {"amount_cents", amount}, {"account_id", 1},       {"method", "CASH"},
                {"settled_on", "2025-03-08"}, {"note", ""},         {"allocations", std::move(allocations)}};
    }
    static nlohmann::json allocation(const nlohmann::json& e, std::int64_t amount) {
        return {{"entry_id", e["id"]}, {"amount_cents", amount}};
    }
    static std::string refused(const nlohmann::json& answer) {
        return answer.value("code", "") + " " + answer.value("message", "");
    }
};

TEST_F(ReturnSettlementProcess, ReturnsAreRefundedOrNettedAndWrongSignedAllocationsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // 10 received at 10.00 and 3 of them returned; 1 sold at 100.00 and returned for 30.00.
    document("PUR_IN", "10", 1000);
    document("PUR_RET", "3", 1000);
    document("SAL_OUT", "1", 10000);
    document("SAL_RET", "1", 3000);

    for (const Side& side : {kSales, kPurchases}) {
        SCOPED_TRACE(side.name);
        const nlohmann::json doc = entry(side, side.doc_type);
        const nlohmann::json ret = entry(side, side.return_type);
        const std::string key = doc["partner_key"];
        const std::string listed = "/api/settlements?partner_key=" + key + "&settles=" + std::to_string(side.direction);
        const std::int64_t cash_before = cash();
        const std::size_t settlements_before = get("/api/settlements").size();
        const int owed_way = side.direction;     // the money that settles what is owed
        const int refund_way = -side.direction;  // the money that settles a return
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 7000, cash_before, 0));

        const auto against_return = [&](const std::string& net) {
            return side.direction == 1
                ? "SETTLE_DIRECTION 收款的分摊合计不能为负（本次 " + net + " 元）：退还客户的退货款请用付款退款，或同时勾选销售单据冲抵"
                : "SETTLE_DIRECTION 付款的分摊合计不能为负（本次 " + net + " 元）：供应商应退的采购退货款请用收款收回，或同时勾选采购单据冲抵";
        };
        const std::string against_sale = side.direction == 1
            ? "SETTLE_DIRECTION 退款的分摊合计应为负（本次 30.00 元）：付款给客户只能退还退货等应退金额，收取货款请用收款"
            : "SETTLE_DIRECTION 退款的分摊合计应为负（本次 30.00 元）：收取供应商的款项只能收回采购退货等应退金额，支付货款请用付款";
        const struct {
            nlohmann::json body;
            std::string answer;
        } refusals[] = {
            // 核销 on the return's row as the page sent it: the return's credit booked as money owed.
            {settlement(owed_way, 3000, {allocation(ret, -3000)}), against_return("-30.00")},
            {settlement(owed_way, 3000, {allocation(doc, 2000), allocation(ret, -3000)}), against_return("-10.00")},
            {settlement(refund_way, 3000, {allocation(doc, 3000)}), against_sale},
            {settlement(refund_way, 5000, {allocation(ret, -3000)}),
             "INVALID_INPUT 退款金额 50.00 元与所勾选单据的应退合计 30.00 元不一致：退款只能退还所勾选的应退金额"},
        };
        for (const auto& r : refusals) {
            EXPECT_EQ(refused(send("POST", "/api/settlements", r.body, 400)), r.answer) << r.body.dump();
        }
        EXPECT_EQ(get("/api/settlements").size(), settlements_before);
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 7000, cash_before, 0));

        // The return's credit paid back: the partner owes the whole sale again, the money left
        // (or came back into) the cash account.
        const nlohmann::json refund =
            send("POST", "/api/settlements", settlement(refund_way, 3000, {allocation(ret, -3000)}));
        ASSERT_EQ(refund.value("direction", 0), refund_way);
        EXPECT_EQ(refund["partner_key"], key);
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 10000, cash_before, refund_way * 3000));
        const nlohmann::json statement =
            get("/api/reports/statement?partner_key=" + key + "&direction=" + std::to_string(side.direction));
        const nlohmann::json& line = statement["lines"].back();
        EXPECT_EQ(line["kind_label"], refund_way == 1 ? "收款" : "付款");
        EXPECT_EQ(line["increase_cents"], 3000);
        // Listed with what settles the side's entries, and only there.
        const nlohmann::json refunds = get(listed);
        ASSERT_EQ(refunds.size(), 1u);
        EXPECT_EQ(refunds[0]["id"], refund["id"]);
        EXPECT_TRUE(get("/api/settlements?partner_key=" + key + "&settles=" + std::to_string(-side.direction)).empty());

        // Reversed, everything is as before it.
        send("POST", "/api/settlements/" + std::to_string(refund["id"].get<std::int64_t>()) + "/reverse",
             nlohmann::json::object());
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 7000, cash_before, 0));
        EXPECT_EQ(get(listed).size(), 2u);

        // The sale and its return settled together by the money that is really owed.
        send("POST", "/api/settlements", settlement(owed_way, 7000, {allocation(doc, 10000), allocation(ret, -3000)}));
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 0, cash_before, owed_way * 7000));
    }
}

TEST_F(ReturnSettlementProcess, APriceTypedWithoutTaxOwesItsTotalWithTaxAndSettlesInFullAtIt) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // Item A carries 13 %, its 含税 box left unticked: 10 received at 10.00, 4 sold at 20.00.
    for (const auto& [type, qty, price] : {std::tuple{"PUR_IN", "10", 1000}, std::tuple{"SAL_OUT", "4", 2000}}) {
        send("POST", "/api/documents",
             {{"doc_type", type},
              {"warehouse_id", 1},
              {"doc_date", "2025-03-07"},
              {"partner_id", 1},
              {"lines", {{{"item_id", 1}, {"qty", qty}, {"price_cents", price}, {"price_includes_tax", false}}}}});
    }
    const nlohmann::json stock = get("/api/stock/balances");
    ASSERT_EQ(stock.size(), 1u) << stock.dump();
    EXPECT_EQ(stock[0]["amount_cents"], 11300 - 4520);  // valued with tax, the cost basis being 含税价

    for (const auto& [side, owed] : {std::pair{kSales, 9040}, std::pair{kPurchases, 11300}}) {
        SCOPED_TRACE(side.name);
        const nlohmann::json doc = entry(side, side.doc_type);
        const std::string key = doc["partner_key"];
        const std::int64_t cash_before = cash();
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, owed, cash_before, 0));
        const nlohmann::json aging = get("/api/reports/ar-ap-aging?as_of=2025-03-08&direction=" +
                                         std::to_string(side.direction));
        ASSERT_EQ(aging.size(), 1u) << aging.dump();
        EXPECT_EQ(aging[0]["total_cents"], owed);
        if (side.direction == 1) {
            EXPECT_EQ(get("/api/reports/dashboard?today=2025-03-07")["top_debtors"][0]["outstanding_cents"], owed);
        }

        send("POST", "/api/settlements", settlement(side.direction, owed, {allocation(doc, owed)}));
        EXPECT_EQ(entry(side, side.doc_type)["status"], "SETTLED");
        ASSERT_NO_FATAL_FAILURE(expect_agreement(side, key, 0, cash_before, side.direction * owed));
    }
}

TEST_F(ReturnSettlementProcess, AWrongSignedReceiptOfAnOlderVersionStaysAsStoredAndAnswersItsRepeat) {
    ASSERT_NO_FATAL_FAILURE(serve());
    document("PUR_IN", "10", 1000);
    document("SAL_OUT", "1", 10000);
    document("SAL_RET", "1", 3000);
    const nlohmann::json ret = entry(kSales, "SAL_RET");
    const std::string key = ret["partner_key"];
    stop();

    // What the previous release stored for 核销 on the return's row: a receipt of 30.00
    // allocated -30.00 to the return, under the page's request id.
    nlohmann::json body = settlement(1, 3000, {allocation(ret, -3000)});
    body["partner_key"] = key;
    body["request_id"] = "old-return-row";
    const std::string digest = request_digest(
        "settlement", {{"direction", 1},     {"partner_key", key},     {"partner_name", ""},
                       {"amount_cents", 3000}, {"account_id", 1},        {"method", "CASH"},
                       {"operator", ""},     {"settled_on", "2025-03-08"}, {"note", ""},
                       {"allocations", {{{"entry_id", ret["id"]}, {"amount_cents", -3000}}}}});
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        const std::string entry_id = std::to_string(ret["id"].get<std::int64_t>());
        sql_write(db, R"(
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id,
                        note, created_at, created_by, account_id, method, operator, request_id, request_digest)
SELECT 9001, 'SK20250308-0001', 1, ')" + key + R"(', '甲公司', 3000, '2025-03-08', 0, '', '2025-03-08 09:00:00',
       created_by, 1, 'CASH', created_by, 'old-return-row', ')" + digest + R"('
FROM ar_ap_entry WHERE id = )" + entry_id + R"(;
INSERT INTO settlement_allocation (id, settlement_id, entry_id, amount_cents, created_at)
VALUES (9002, 9001, )" + entry_id + R"(, -3000, '2025-03-08 09:00:00');
UPDATE ar_ap_entry SET settled_cents = -3000, status = 'SETTLED' WHERE id = )" + entry_id + ";");
    }
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::int64_t cash_before = cash();
    EXPECT_EQ(cash_before, 3000);

    // Not rewritten: the statement still takes the receipt as money received.
    EXPECT_EQ(get("/api/reports/statement?partner_key=" + key + "&direction=1")["closing_cents"], 4000);
    const nlohmann::json repeated = send("POST", "/api/settlements", body);
    EXPECT_EQ(repeated.value("id", std::int64_t{0}), 9001);
    EXPECT_EQ(repeated.value("repeated", false), true);
    EXPECT_EQ(get("/api/settlements").size(), 1u);

    // Its way out: reversed, then the return refunded.
    send("POST", "/api/settlements/9001/reverse", nlohmann::json::object());
    ASSERT_NO_FATAL_FAILURE(expect_agreement(kSales, key, 7000, cash_before, -3000));
    send("POST", "/api/settlements", settlement(-1, 3000, {allocation(ret, -3000)}));
    ASSERT_NO_FATAL_FAILURE(expect_agreement(kSales, key, 10000, cash_before, -6000));
}

}  // namespace
