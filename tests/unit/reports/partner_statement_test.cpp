// The partner statement route over the report history: running balances with entries
// before settlements on one date, the download rows, reversals booked on their own day,
// merged partners and old keys, the default direction, and refused requests.
#include "download_cells.h"
#include "report_world.h"

#include "core/money.h"
#include "core/text/time_text.h"
#include "support/server_fixture.h"

#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

// Drives the partner statement over HTTP and checks its JSON, CSV, XLSX and printed forms against
// one planted history. SetUp starts a server, opens the admin session and then plants the report
// world, whose ids and keys in w the tests use to build queries. Most tests go through json(),
// which also checks status and scope header, while refusals and downloads use statement()
// directly. Some tests add rows by SQL or post more settlements first, so expected figures are the
// planted ones plus those additions.
class PartnerStatement : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        w = plant_report_world(*this, admin);
    }
    HttpReply statement(const std::string& query) { return as_admin("GET", "/api/reports/statement?" + query); }
    // A bad status or a missing scope header is reported with the query but does not stop the
    // test, so the caller still gets whatever body came back.
    nlohmann::json json(const std::string& query) {
        const HttpReply reply = statement(query);
        EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
        EXPECT_EQ(reply.header("X-Vantri-Data-Scope"), "ar_ap_since_v7") << query;
        return reply.json();
    }
    // Keeps the order of the lines, so comparing the result checks both the sorting and the
    // arithmetic of the running balance.
    std::vector<std::int64_t> balances(const nlohmann::json& s) {
        std::vector<std::int64_t> out;
        for (const nlohmann::json& line : s["lines"]) out.push_back(line["balance_cents"]);
        return out;
    }
    ReportWorld w;
};

TEST_F(PartnerStatement, AMonthRunsFromTheOpeningThroughEntriesThenReceipts) {
    const nlohmann::json s = json("partner_key=" + w.customer_key + "&from=2025-03-01&to=2025-03-31");
    EXPECT_EQ(s["partner_name"], "客户甲");
    EXPECT_EQ(s["direction"], 1);
    EXPECT_EQ(s["data_scope"], "ar_ap_since_v7");
    // The sale of 10000, less the return of 2000, less the receipt of 5000. The return counts as a
    // decrease, which is why the decreases below add up to 7000 while the net settlements are only
    // 5000.
    EXPECT_EQ(balances(s), (std::vector<std::int64_t>{10000, 8000, 3000}));
    EXPECT_EQ(s["lines"][1]["summary"], "销售退货");
    EXPECT_EQ(s["lines"][1]["kind_label"], "单据");
    EXPECT_EQ(s["lines"][1]["decrease_cents"], 2000);
    EXPECT_EQ(s["lines"][2]["kind"], "SETTLE");
    EXPECT_EQ(s["lines"][2]["kind_label"], "收款");
    EXPECT_EQ(s["lines"][2]["summary"], "收款");
    EXPECT_EQ(s["opening_cents"], 0);
    EXPECT_EQ(s["increase_cents"], 10000);
    EXPECT_EQ(s["decrease_cents"], 7000);
    EXPECT_EQ(s["closing_cents"], 3000);
    EXPECT_EQ(s["settle_net_cents"], 5000);
    EXPECT_EQ(s["reverse_count"], 0);

    // Moving the start past the sale turns it into the opening balance, and the remaining lines
    // must reach the same balances as before. From April on, all three are in the opening: 3000.
    const nlohmann::json later = json("partner_key=" + w.customer_key + "&from=2025-03-06");
    EXPECT_EQ(later["opening_cents"], 10000);
    EXPECT_EQ(balances(later), (std::vector<std::int64_t>{8000, 3000}));
    EXPECT_EQ(json("partner_key=" + w.customer_key + "&from=2025-04-01")["opening_cents"], 3000);
}

TEST_F(PartnerStatement, TheDownloadsShowOpeningLinesTotalsAndNetSettlements) {
    const std::string query = "partner_key=" + w.customer_key + "&from=2025-03-01&to=2025-03-31";
    const HttpReply csv = statement(query + "&format=csv");
    const HttpReply xlsx = statement(query + "&format=xlsx");
    EXPECT_EQ(csv.header("X-Vantri-Data-Scope"), "ar_ap_since_v7");
    EXPECT_EQ(xlsx.header("X-Vantri-Data-Scope"), "ar_ap_since_v7");
    EXPECT_NE(csv.header("Content-Disposition").find("statement-ar-"), std::string::npos);
    const CellRows cells = csv_cells(csv.body);
    // Both formats are read into the same cell rows, so the checks on cells below hold for the
    // XLSX too.
    EXPECT_EQ(xlsx_cells(xlsx.body), cells);
    EXPECT_EQ(cells[1][1], "往来单位 客户甲（" + w.customer_key +
                               "）；方向 应收；期间 2025-03-01 至 2025-03-31；仅统计 v7 迁移后审核的单据，已反审核单据不计入；"
                               "撤销收付款按撤销当天入账，标注原单并单列净额");
    // Checked in the raw text because the opening balance belongs in the last column, with the
    // movement columns left empty.
    EXPECT_NE(csv.body.find("\r\n日期,类型,单号,摘要,增加（元）,减少（元）,余额（元）\r\n期初余额,,,,,,0.00\r\n"), std::string::npos);
    // The three closing rows are counted from the end, so they do not depend on the number of
    // lines: totals with the closing balance, then reversals, then net settlements.
    EXPECT_EQ(cells[cells.size() - 3], (std::vector<std::string>{"本期合计", "", "", "", "100.00", "70.00", "30.00"}));
    EXPECT_EQ(cells[cells.size() - 2], (std::vector<std::string>{"其中：撤销收付款", "", "0 笔", "", "0.00"}));
    // The net stands in the decrease column, since receipts lower what is owed, and ends_with
    // makes sure that no row follows it.
    EXPECT_TRUE(csv.body.ends_with("\r\n期间核销净额,,,收款 − 撤销回冲,,50.00,\r\n")) << csv.body;
    // Row 5 is the opening balance, so row 6 is the first movement, the sale.
    EXPECT_EQ(cells[6][3], "销售出库");
    EXPECT_EQ(cells[6][4], "100.00");

    // With no direction given, the supplier's key leads to the payable side, which changes the
    // file name and the wording of the last row. No payment is planted, hence 0.00.
    const HttpReply payable = statement("partner_key=" + w.supplier_key + "&format=csv");
    EXPECT_NE(payable.header("Content-Disposition").find("statement-ap-"), std::string::npos);
    EXPECT_TRUE(payable.body.ends_with("\r\n期间核销净额,,,付款 − 撤销回冲,,0.00,\r\n")) << payable.body;
}

TEST_F(PartnerStatement, AReversedReceiptComesBackOnTheDayOfItsReversal) {
    // Read before the reversal, because the reversal line has to name the original receipt.
    const std::string number = mdb.query_text("SELECT settle_no FROM settlement WHERE id = " + std::to_string(w.receipt_id));
    ASSERT_EQ(as_admin("POST", "/api/settlements/" + std::to_string(w.receipt_id) + "/reverse").status, 200);
    const std::string today = today_text();
    const nlohmann::json s = json("partner_key=" + w.customer_key + "&from=" + today + "&to=" + today);
    // The opening still has the receipt deducted. The reversal adds 5000 back on its own day,
    // giving 3000 + 5000 = 8000.
    EXPECT_EQ(s["opening_cents"], 3000);
    ASSERT_EQ(s["lines"].size(), 1u);
    const nlohmann::json& line = s["lines"][0];
    EXPECT_EQ(line["is_reverse"], true);
    EXPECT_EQ(line["kind_label"], "收款撤销");
    EXPECT_EQ(line["reverses_no"], number);
    EXPECT_EQ(line["summary"], "撤销收款（原单 " + number + "）；撤销 " + number);
    EXPECT_EQ(line["increase_cents"], 5000);
    EXPECT_EQ(s["reverse_count"], 1);
    EXPECT_EQ(s["reverse_cents"], 5000);
    // The window holds the reversal but not the receipt it undoes, so the net is 0 - 5000.
    EXPECT_EQ(s["settle_net_cents"], -5000);
    EXPECT_EQ(s["closing_cents"], 8000);
    // The March statement stays as it was: the receipt keeps its line there even after it has been
    // reversed.
    EXPECT_EQ(balances(json("partner_key=" + w.customer_key + "&from=2025-03-01&to=2025-03-31")),
              (std::vector<std::int64_t>{10000, 8000, 3000}));
}

// On each side a refund of its return and a receipt (or payment) of its sale, both
// reversed: the summary counts each reversal line and adds it with the sign it has on its
// side, the refund's reversal as a decrease, alike in the answer, the print and both
// downloads.
TEST_F(PartnerStatement, TheReversalsSummaryAddsEachReversalWithTheSignOfItsSide) {
    // Returns an empty object on failure, so an error body is not parsed; reading a number from
    // its absent id then throws and ends the test.
    const auto posted = [&](const std::string& method, const std::string& path, const nlohmann::json& body) {
        const HttpReply reply = as_admin(method, path, body.dump());
        EXPECT_EQ(reply.status, 200) << path << " " << body.dump() << ": " << reply.body;
        return reply.status == 200 ? reply.json() : nlohmann::json::object();
    };
    // The amount is positive and the direction says which way the money goes, while the allocation
    // carries the sign of its entry. A refund of the customer's return is therefore direction -1,
    // amount 2000, allocated -2000. The extra braces make allocations an array holding one object.
    const auto settle = [&](int direction, std::int64_t amount, std::int64_t entry, std::int64_t allocated) {
        return posted("POST", "/api/settlements",
                      {{"direction", direction}, {"amount_cents", amount}, {"account_id", w.cash_account_id},
                       {"method", "CASH"}, {"settled_on", "2025-03-11"},
                       {"allocations", {{{"entry_id", entry}, {"amount_cents", allocated}}}}})["id"]
            .get<std::int64_t>();
    };
    const auto reverse = [&](std::int64_t id) {
        posted("POST", "/api/settlements/" + std::to_string(id) + "/reverse", nlohmann::json::object());
    };
    // Not saved as a draft, so it is posted at once and shows up among the payables searched
    // below.
    const std::int64_t purchase_return =
        posted("POST", "/api/documents",
               {{"doc_type", "PUR_RET"}, {"warehouse_id", w.warehouse_id}, {"doc_date", "2025-03-11"},
                {"partner_id", w.supplier_id}, {"save_as_draft", false},
                {"lines", {{{"item_id", w.item_id}, {"qty", "1"}, {"price_cents", 1200}}}}})["id"];
    // The API answers with a document id but a settlement needs the entry id, so the payables are
    // searched by doc_id. If one is not found its id stays 0.
    std::int64_t purchase_entry = 0;
    std::int64_t purchase_return_entry = 0;
    for (const nlohmann::json& entry : as_admin("GET", "/api/ar-ap?direction=-1").json()) {
        if (entry["doc_id"] == w.purchase_1) purchase_entry = entry["id"];
        if (entry["doc_id"] == purchase_return) purchase_return_entry = entry["id"];
    }

    struct Side {
        std::string key;
        std::int64_t refund;   // of the return: 20.00 to the customer, 12.00 from the supplier
        std::int64_t settled;  // the receipt of 50.00, the payment of 100.00
        std::int64_t alone;    // the summary's amount with the refund's reversal alone
        std::int64_t both;     // with both reversals
        std::string both_text;
    };
    // Braced initialisers run from left to right, so all settlements exist before the loop
    // reverses the first one. The customer's sum is -2000 + 5000 = 3000, the supplier's -1200 +
    // 10000 = 8800.
    const Side sides[] = {
        {w.customer_key, settle(-1, 2000, w.return_entry, -2000), w.receipt_id, -2000, 3000, "30.00"},
        {w.supplier_key, settle(1, 1200, purchase_return_entry, -1200), settle(-1, 10000, purchase_entry, 10000),
         -1200, 8800, "88.00"},
    };
    // The printed form takes the same query as the statement, and its text carries both the count
    // and the signed amount.
    const auto printed = [&](const std::string& query) {
        return as_admin("GET", "/api/print/render?target_type=REPORT&target_key=statement&" + query)
            .json()["totals"]["reverse_text"];
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.key);
        const std::string query = "partner_key=" + side.key;
        // The refund goes first and alone, so that its negative sign is visible before the larger
        // reversal outweighs it. The query has no dates, so reversals booked today are included.
        reverse(side.refund);
        const nlohmann::json alone = json(query);
        EXPECT_EQ(alone["reverse_count"], 1);
        EXPECT_EQ(alone["reverse_cents"], side.alone);
        EXPECT_EQ(printed(query), "1 笔 " + format_cents(side.alone) + " 元");

        reverse(side.settled);
        const nlohmann::json both = json(query);
        EXPECT_EQ(both["reverse_count"], 2);
        EXPECT_EQ(both["reverse_cents"], side.both);
        // Adds up the flagged lines independently of the summary. For the customer that is a
        // decrease of 2000 and an increase of 5000; adding plain amounts would give 7000 instead
        // of 3000.
        std::int64_t lines = 0;
        for (const nlohmann::json& line : both["lines"]) {
            if (line["is_reverse"] == true) {
                lines += line["increase_cents"].get<std::int64_t>() - line["decrease_cents"].get<std::int64_t>();
            }
        }
        EXPECT_EQ(lines, side.both);
        EXPECT_EQ(printed(query), "2 笔 " + side.both_text + " 元");

        const CellRows csv = csv_cells(statement(query + "&format=csv").body);
        // Stops here on a short file, because size() - 2 is unsigned and would wrap round.
        ASSERT_GE(csv.size(), 2u);
        EXPECT_EQ(csv[csv.size() - 2], (std::vector<std::string>{"其中：撤销收付款", "", "2 笔", "", side.both_text}));
        EXPECT_EQ(xlsx_cells(statement(query + "&format=xlsx").body), csv);
    }
}

TEST_F(PartnerStatement, MergedPartnersAndOldKeysShowUnderEitherKeyAndVoidedEntriesNowhere) {
    // Customer 3 is merged into partner 1 but its entry still has the old key C:3. The second
    // entry is under C:1, the old key of the surviving partner, and is voided, so its 400 must not
    // change any balance.
    exec(R"sql(
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (3, 'KH3', '客户丙', 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, merged_into, status, is_deleted, created_at, updated_at)
VALUES (3, 'KH3', '客户丙', 1, 0, 0, 1, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at, created_by)
VALUES (900, 'OLD-1', 'SAL_OUT', 1, 3, '客户丙', 'C:3', '2025-03-07', '', 700, 0, 'OPEN', '2025-03-07', 'admin'),
       (901, 'OLD-2', 'SAL_OUT', 1, 1, '客户甲', 'C:1', '2025-03-08', '', 400, 0, 'VOIDED', '2025-03-08', 'admin');
)sql");
    // Every key must lead to the same history, with the 700 falling between the sale and the
    // return: 10000, 10700, 8700, 3700. The name is that of the surviving partner, while
    // partner_key repeats what was asked.
    for (const std::string& key : {w.customer_key, std::string("P:3"), std::string("C:3"), std::string("C:1")}) {
        const nlohmann::json s = json("partner_key=" + key + "&from=2025-03-01&to=2025-03-31");
        EXPECT_EQ(s["partner_name"], "客户甲") << key;
        EXPECT_EQ(balances(s), (std::vector<std::int64_t>{10000, 10700, 8700, 3700})) << key;
        EXPECT_EQ(s["partner_key"], key);
    }
}

TEST_F(PartnerStatement, TheDirectionIsAskedOrFollowsTheKey) {
    // Partners 4 and 5 are both customer and supplier, so their role cannot settle the direction.
    // Partner 4 has a live payable and only a voided receivable; partner 5 has no entries at all.
    exec(R"sql(
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (4, 'BOTH', '两用', 1, 1, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
       (5, 'NONE', '无往来', 1, 1, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at, created_by)
VALUES (910, 'P-4', 'PUR_IN', -1, 4, '两用', 'P:4', '2025-03-07', '', 100, 0, 'OPEN', '2025-03-07', 'admin'),
       (911, 'S-4', 'SAL_OUT', 1, 4, '两用', 'P:4', '2025-03-07', '', 100, 0, 'VOIDED', '2025-03-07', 'admin'),
       (912, 'T-1', 'SAL_OUT', 1, 0, '散户张', 'T:散户张', '2025-03-07', '', 300, 0, 'OPEN', '2025-03-07', 'admin');
)sql");
    // Without a direction, P:4 follows its live payable and P:5 falls back to receivable. An empty
    // direction counts as not given. The supplier key is used for "ap" and "x" on purpose: its
    // default is -1, so the answer 1 shows that an unrecognised value means receivable and does
    // not fall back to the key.
    struct Case {
        std::string query;
        int direction;
    } const cases[] = {
        {"partner_key=" + w.customer_key, 1},
        {"partner_key=" + w.supplier_key, -1},
        {"partner_key=S:1", -1},
        {"partner_key=C:1", 1},
        {"partner_key=T:散户张", 1},
        {"partner_key=P:4", -1},
        {"partner_key=P:5", 1},
        {"partner_key=P:4&direction=", -1},
        {"partner_key=" + w.customer_key + "&direction=AP", -1},
        {"partner_key=" + w.customer_key + "&direction=-1", -1},
        {"partner_key=" + w.supplier_key + "&direction=ap", 1},
        {"partner_key=" + w.supplier_key + "&direction=1", 1},
        {"partner_key=" + w.supplier_key + "&direction=x", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(json(c.query)["direction"], c.direction) << c.query;

    // A typed-in counterparty has no partner row, so its name comes with the key or its entries.
    const nlohmann::json free_text = json("partner_key=T:散户张");
    EXPECT_EQ(free_text["partner_name"], "散户张");
    EXPECT_EQ(free_text["closing_cents"], 300);
    const nlohmann::json supplier = json("partner_key=S:1&from=2025-03-01&to=2025-03-01");
    EXPECT_EQ(supplier["partner_name"], "供应商甲");
    EXPECT_EQ(balances(supplier), std::vector<std::int64_t>{10000});
    // A well-formed key that matches nobody is answered with an empty statement, not an error.
    const nlohmann::json nobody = json("partner_key=P:777");
    EXPECT_EQ(nobody["partner_name"], "");
    EXPECT_EQ(nobody["lines"], nlohmann::json::array());
}

TEST_F(PartnerStatement, RequestsWithoutAUsableKeyAreRefused) {
    for (const std::string query : {"", "partner_key=", "from=2025-03-01"}) {
        const HttpReply reply = statement(query);
        EXPECT_EQ(reply.error(), "400 INVALID_INPUT 请指定往来单位") << query;
        // The scope header describes figures, so a refusal must come without it.
        EXPECT_EQ(reply.header_count("X-Vantri-Data-Scope"), 0u) << query;
    }
    // The number is larger than 64 bits can hold and is refused as a bad parameter, not cut down
    // to some other partner's id. The second request shows that naming the direction does not skip
    // this check.
    EXPECT_EQ(statement("partner_key=P:99999999999999999999").error(), "400 INVALID_INPUT 参数格式不正确: partner_key");
    EXPECT_EQ(statement("partner_key=C:99999999999999999999&direction=1").error(),
              "400 INVALID_INPUT 参数格式不正确: partner_key");
}

}  // namespace
