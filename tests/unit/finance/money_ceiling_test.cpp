// The money ceiling through every way an amount enters, on the real server: each way
// takes ten trillion yuan (10^15 cents) and refuses one cent more with "金额超出范围"
// before writing anything. Then the sums over stored amounts: rows planted beyond the
// ceiling (as an older database may hold) make a report refuse, never wrap.
#include "support/server_fixture.h"

#include "support/document_seed.h"
#include "unit/exchange/workbooks.h"

#include <functional>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Sends amounts at the ceiling and one cent above it to the JSON routes, the workbook imports and
// the amount filter. A table of cases pairs a request with the refusal it must get and with a
// query whose result must not change. refusal() brings the two error shapes, one message or a list
// of row errors, to the same text. The last test goes around the routes and plants large rows by
// SQL, because only the sums in the reports are its subject.
constexpr const char* kCeiling = "1000000000000000";
constexpr const char* kPast = "1000000000000001";
// The same two amounts in yuan: 10^15 cents / 100 = 10^13 yuan. They stay text so that the last
// cent reaches the workbook cell or the query string digit for digit.
constexpr const char* kCeilingYuan = "10000000000000.00";
constexpr const char* kPastYuan = "10000000000000.01";

class MoneyCeiling : public ServerFixture {
protected:
    // The seed goes in before the server starts. The finance world is not planted, so these cases
    // use the customers, items and accounts of the document seed.
    void SetUp() override {
        seed_document_world(db());
        start_server("local");
        admin = admin_session();
    }

    HttpReply post(const std::string& path, const std::string& body) { return as_admin("POST", path, body); }
    HttpReply upload(const std::string& path, const SheetCells& cells) { return post(path, workbook(cells)); }
    // Builds a draft, so the refusal has to come when the document is saved, not when it is
    // approved.
    std::string sale(const std::string& line) {
        return R"({"doc_type":"SAL_OUT","warehouse_id":1,"doc_date":"2025-03-07","partner":"散客",)"
               R"("save_as_draft":true,"lines":[)" + line + "]}";
    }
};

// The refusal of a JSON route, or the first row error of an import, as "column|reason".
std::string refusal(const HttpReply& reply) {
    // An answer other than 400 is returned whole, so a mismatch shows what the server really said.
    if (reply.status != 400) return std::to_string(reply.status) + " " + reply.body;
    const nlohmann::json answer = reply.json();
    // Only an import answers with an errors list. Its column tells which cell was refused, which
    // the JSON routes do not report.
    if (answer.contains("errors")) {
        const nlohmann::json& first = answer["errors"].at(0);
        return first["column"].get<std::string>() + "|" + first["reason"].get<std::string>();
    }
    return answer["code"].get<std::string>() + "|" + answer["message"].get<std::string>();
}

}  // namespace

TEST_F(MoneyCeiling, EveryWayInTakesTheCeilingAndRefusesOneCentMoreWritingNothing) {
    // Both requests of a case come from one function, so they differ only in the amount and a
    // refusal cannot be due to anything else.
    struct Case {
        const char* way;
        std::function<HttpReply(bool past)> send;
        std::string refused;    // what refusal() reads from the answer one cent past
        const char* footprint;  // what the refused request must leave as it was
    };
    const auto cents = [](bool past) { return std::string(past ? kPast : kCeiling); };
    const auto yuan = [](bool past) { return std::string(past ? kPastYuan : kCeilingYuan); };
    // The functions capture cents, yuan and the fixture by reference, which holds because they are
    // run before the test body ends. Accepted requests leave their rows behind for the cases that
    // follow, so the order of the table matters. The fund opening is compared by SUM rather than
    // COUNT, as it sets the amount of an account that already exists.
    const std::vector<Case> cases{
        // Before the settlement below, which closes the fund openings.
        {"fund opening import",
         [&](bool past) { return upload("/api/openings/fund/import", {{"账户编码", "期初余额（元）"}, {"CASH", std::string("-").append(yuan(past))}}); },
         "期初余额（元）|金额超出范围", "SELECT SUM(opening_cents) FROM fund_account"},
        {"customer credit limit",
         [&](bool past) {
             return post("/api/customers", R"({"code":"CL","name":"额度","credit_limit_cents":)" + cents(past) + "}");
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM customer"},
        {"fund account opening",
         [&](bool past) {
             // The minus sign shows that the limit applies to the size of an amount: -10^15 is
             // taken and -(10^15 + 1) is refused.
             return post("/api/fund-accounts",
                         R"({"code":"BIG","name":"大额","kind":"BANK","opening_cents":-)" + cents(past) + "}");
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM fund_account"},
        {"settlement",
         [&](bool past) {
             return post("/api/settlements", R"({"direction":1,"partner_key":"C:1","account_id":1,"method":"CASH",)"
                                             R"("amount_cents":)" + cents(past) + "}");
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM settlement"},
        {"document price",
         [&](bool past) {
             return post("/api/documents", sale(R"({"item_id":2,"qty":"1","price_cents":)" + cents(past) + "}"));
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM doc_header"},
        {"price × quantity",  // 1.5 × 666666666666667 is 1000000000000000.5, one cent past once rounded
         [&](bool past) {
             // Neither unit price comes near the ceiling, so only the product can be refused. The
             // accepted pair meets it exactly: 2 × 500000000000000 = 10^15.
             return post("/api/documents", sale(past ? R"({"item_id":2,"qty":"1.5","price_cents":666666666666667})"
                                                     : R"({"item_id":2,"qty":"2","price_cents":500000000000000})"));
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM doc_header"},
        {"document total",
         [&](bool past) {
             // Two lines of 5 × 10^14 make exactly 10^15. One cent more on the second line is
             // still a small line amount, so the refusal must come from adding up the document.
             const std::string half = R"({"item_id":2,"qty":"1","price_cents":500000000000000})";
             return post("/api/documents", sale(half + "," + (past ? R"({"item_id":2,"qty":"1","price_cents":500000000000001})" : half)));
         },
         "INVALID_INPUT|金额超出范围", "SELECT COUNT(*) FROM doc_header"},
        {"amount filter",
         [&](bool past) { return as_admin("GET", "/api/documents?amount_min=" + yuan(past)); },
         std::string("INVALID_INPUT|金额超出范围: ") + kPastYuan, "SELECT COUNT(*) FROM doc_header"},
        {"customer import credit limit",
         [&](bool past) { return upload("/api/customers/import", {{"编码", "名称", "信用额度（元）"}, {"CI", "导入", yuan(past)}}); },
         "信用额度（元）|金额超出范围", "SELECT COUNT(*) FROM customer"},
        {"receivable opening import",
         [&](bool past) {
             return upload("/api/openings/receivable/import", {{"客户编码", "金额（元）", "业务日期"}, {"C1", yuan(past), "2024-12-31"}});
         },
         "金额（元）|金额超出范围", "SELECT COUNT(*) FROM ar_ap_entry"},
        {"payable opening import",
         [&](bool past) {
             return upload("/api/openings/payable/import", {{"供应商编码", "金额（元）", "业务日期"}, {"S1", yuan(past), "2024-12-31"}});
         },
         "金额（元）|金额超出范围", "SELECT COUNT(*) FROM ar_ap_entry"},
        {"stock opening cost × quantity",
         [&](bool past) {
             // The same product as in the price × quantity case, now in yuan: 1.5 ×
             // 6666666666666.67 is half a cent past the ceiling and rounds up to a full one. The
             // accepted row gives 2 × 5000000000000 = 10^13 yuan.
             return upload("/api/openings/stock/import", {{"仓库编码", "商品编码", "数量", "成本单价（元）"},
                                                          past ? std::vector<std::string>{"MAIN", "B001", "1.5", "6666666666666.67"}
                                                               : std::vector<std::string>{"MAIN", "B001", "2", "5000000000000"}});
         },
         "成本单价（元）|金额超出范围", "SELECT COUNT(*) FROM stock_ledger"},
    };
    for (const Case& c : cases) {
        // Read anew for each case, because the accepted requests of earlier cases have added rows
        // to the same tables.
        const std::string before = sql_rows(db(), c.footprint).at(0);
        // The refused request goes first. Both use the same codes, so the second can only succeed
        // if the first left no row behind.
        EXPECT_EQ(refusal(c.send(true)), c.refused) << c.way;
        EXPECT_EQ(sql_rows(db(), c.footprint).at(0), before) << c.way;
        const HttpReply taken = c.send(false);
        // Any 2xx status counts as taken, whichever one the route uses.
        EXPECT_EQ(taken.status / 100, 2) << c.way << ": " << taken.body;
    }
}

TEST_F(MoneyCeiling, AStockOpeningPriceBeyondTheCeilingIsRefusedEvenWhenItsAmountIsSmall) {
    // 0.01 × 10000000000000.01 yuan is about 10^11 yuan, a hundredth of the ceiling. Checking the
    // amount alone would let this row in, so the price needs its own check.
    const HttpReply reply = upload("/api/openings/stock/import", {{"仓库编码", "商品编码", "数量", "成本单价（元）"},
                                                                  {"MAIN", "B001", "0.01", kPastYuan}});
    EXPECT_EQ(refusal(reply), "成本单价（元）|金额超出范围");
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM stock_ledger;"), 0);
}

TEST_F(MoneyCeiling, SumsOverStoredAmountsRefuseRatherThanWrap) {
    // Two receivables of 46116860184273879.04 each: their sum is 2^63, one past int64.
    exec(R"sql(
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date,
                         due_date, amount_cents, settled_cents, status, created_at, created_by, opening)
VALUES (901, 0, 'O-1', 'OPENING_AR', 1, 1, '甲公司', 'P:1', '2024-12-31', '', 4611686018427387904, 0, 'OPEN',
        '2025-01-01 08:00:00', 'admin', 1),
       (902, 0, 'O-2', 'OPENING_AR', 1, 1, '甲公司', 'P:1', '2024-12-31', '', 4611686018427387904, 0, 'OPEN',
        '2025-01-01 08:00:00', 'admin', 1);)sql");
    // Both ranges take in 2024-12-31, the date of the two rows, so each report has to add them up.
    // The refusal is an ordinary 400 with the message the entry routes use, not an internal error.
    for (const char* path : {"/api/reports/ar-ap-aging?as_of=2025-03-07", "/api/reports/statement?partner_key=P:1&from=2024-01-01&to=2025-03-07"}) {
        EXPECT_EQ(as_admin("GET", path).error(), "400 INVALID_INPUT 金额超出范围") << path;
    }
}
