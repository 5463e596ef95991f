// The fund ledger and account balances over the report world (a receipt of 50.00 on
// 2025-03-10 into the cash account), with a reversal and a receipt whose note only looks
// like one; and the label tables of methods, kinds and ledger lines.
#include "trade_report_fixture.h"

#include "reports/fund_labels.h"

using namespace vantri;
using namespace vantri::test;

namespace {

// Adds to the report world only the cash account's id as text, ready to be put into a query
// string.
class FundReportTest : public TradeReportTest {
protected:
    std::string cash() { return std::to_string(w.cash_account_id); }
};

// The opening row is compared as a whole object, so a field added to or lost from the reply fails
// here. The receipt is checked field by field, leaving out its number and operator. Its balance is
// the opening 0 plus 5000.
TEST_F(FundReportTest, FundLedgerOpensWithTheBalanceBroughtForwardThenEachMovement) {
    const HttpReply reply = report("fund-ledger?account_id=" + cash());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json rows = reply.json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], nlohmann::json({{"opening", true},
                                       {"settled_on", ""},
                                       {"settle_no", ""},
                                       {"direction", 0},
                                       {"direction_text", "期初"},
                                       {"partner_name", ""},
                                       {"method", ""},
                                       {"method_text", "未记录"},
                                       {"operator", ""},
                                       {"note", "期初余额"},
                                       {"income_cents", 0},
                                       {"expense_cents", 0},
                                       {"balance_cents", 0}}));
    const nlohmann::json& receipt = rows[1];
    EXPECT_EQ(receipt["opening"], false);
    EXPECT_EQ(receipt["settled_on"], "2025-03-10");
    EXPECT_EQ(receipt["direction"], 1);
    EXPECT_EQ(receipt["direction_text"], "收款");
    EXPECT_EQ(receipt["partner_name"], "客户甲");
    EXPECT_EQ(receipt["method_text"], "现金");
    EXPECT_EQ(receipt["income_cents"], 5000);
    EXPECT_EQ(receipt["expense_cents"], 0);
    EXPECT_EQ(receipt["balance_cents"], 5000);

    struct Case {
        std::string query;
        // Zero can stand for a refusal because each accepted query here returns at least the
        // opening row.
        std::size_t rows;  // 0: refused with `error`
        std::string error;
    };
    // A missing account_id is accepted, an empty one is refused. Digits followed by letters are
    // read as the leading number, while text without a leading number gives 400 and a well-formed
    // id of no account gives 404. "all" is matched by case. A period without the receipt leaves
    // the opening row alone.
    const Case cases[] = {
        {"", 1, ""},  // the settlements booked without an account: none
        {"?account_id=0", 1, ""},
        {"?account_id=all", 2, ""},
        {"?account_id=" + cash() + "abc", 2, ""},
        {"?account_id=" + cash() + "&from=2025-03-11", 1, ""},
        {"?account_id=" + cash() + "&to=2025-03-09", 1, ""},
        {"?account_id=999", 0, "404 NOT_FOUND 资金账户不存在"},
        {"?account_id=abc", 0, "400 INVALID_INPUT 参数格式不正确: account_id"},
        {"?account_id=", 0, "400 INVALID_INPUT 参数格式不正确: account_id"},
        {"?account_id=ALL", 0, "400 INVALID_INPUT 参数格式不正确: account_id"},
    };
    for (const Case& c : cases) {
        const HttpReply r = report("fund-ledger" + c.query);
        if (c.rows == 0) {
            EXPECT_EQ(r.error(), c.error) << c.query;
        } else {
            EXPECT_EQ(r.json().size(), c.rows) << c.query;
        }
    }
    // With a start date the opening row carries that date, and the receipt of the day before moves
    // into its balance.
    const nlohmann::json later = report("fund-ledger?account_id=" + cash() + "&from=2025-03-11").json();
    EXPECT_EQ(later[0]["settled_on"], "2025-03-11");
    EXPECT_EQ(later[0]["balance_cents"], 5000);
}

TEST_F(FundReportTest, OnlyACounterRecordIsTypedAsAReversalWhateverANoteSays) {
    // The note begins with the very word that labels a reversal, but this is an ordinary receipt
    // of 1.00, and the ledger must still call it one.
    const nlohmann::json noted = {{"direction", 1},         {"amount_cents", 100},       {"account_id", w.cash_account_id},
                                  {"method", "WECHAT"},     {"settled_on", "2025-03-12"}, {"partner_key", w.customer_key},
                                  {"note", "撤销测试"}};
    ASSERT_EQ(as_admin("POST", "/api/settlements", noted.dump()).status, 200);
    // This reverses the fixture's receipt of 50.00, so the ledger gains a fourth row and the old
    // receipt stays.
    const HttpReply reversed = as_admin("POST", "/api/settlements/" + std::to_string(w.receipt_id) + "/reverse");
    ASSERT_EQ(reversed.status, 200) << reversed.body;

    const nlohmann::json rows = report("fund-ledger?account_id=" + cash()).json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2]["note"], "撤销测试");
    EXPECT_EQ(rows[2]["direction_text"], "收款");
    EXPECT_EQ(rows[2]["method_text"], "微信");
    EXPECT_EQ(rows[3]["direction_text"], "撤销收款");
    // 5000 + 100 - 5000 = 100: the reversal takes back the first receipt only.
    EXPECT_EQ(rows[3]["balance_cents"], 100);
}

TEST_F(FundReportTest, FundLedgerDownloadsStartWithTheColumnRowAndLeaveTheOpeningFiguresEmpty) {
    const HttpReply csv = report("fund-ledger?format=csv&account_id=" + cash());
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_TRUE(csv.body.starts_with("\xEF\xBB\xBF日期,单号,类型")) << csv.body.substr(0, 40);
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"fund-ledger-"));
    const std::vector<std::string> lines = csv_lines(csv.body);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "日期,单号,类型,往来单位,结算方式,经办人,摘要,收入（元）,支出（元）,余额（元）");
    // Income and expense are empty here although the JSON has 0 for both; the balance is still
    // written out. The receipt's row, by contrast, shows its zero expense as 0.00.
    EXPECT_EQ(lines[1], ",,期初,,未记录,,期初余额,,,0.00");
    // The settlement number and the operator are taken from the JSON reply, so the expected line
    // does not depend on how they are made up.
    const nlohmann::json receipt = report("fund-ledger?account_id=" + cash()).json()[1];
    EXPECT_EQ(lines[2], "2025-03-10," + receipt["settle_no"].get<std::string>() + ",收款,客户甲,现金," +
                            receipt["operator"].get<std::string>() + ",,50.00,0.00,50.00");
    expect_xlsx_equals_csv(csv.body, report("fund-ledger?format=xlsx&account_id=" + cash()).body, false);
    // The format name is matched by case: "CSV" is not taken as csv and the reply is JSON.
    EXPECT_EQ(report("fund-ledger?format=CSV&account_id=" + cash()).header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(FundReportTest, FundBalancesGiveEachAccountUpToTheDay) {
    const nlohmann::json rows = report("fund-balances").json();
    ASSERT_FALSE(rows.empty());
    const nlohmann::json& cash_row = rows[0];
    EXPECT_EQ(cash_row["id"], w.cash_account_id);
    EXPECT_EQ(cash_row["kind"], "CASH");
    EXPECT_EQ(cash_row["kind_text"], "现金");
    EXPECT_EQ(cash_row["inflow_cents"], 5000);
    EXPECT_EQ(cash_row["outflow_cents"], 0);
    // The opening figure is read from the reply, so this checks the sum of opening and receipt and
    // not a fixed balance.
    EXPECT_EQ(cash_row["balance_cents"], cash_row["opening_cents"].get<long long>() + 5000);
    // A cut-off on the day before the receipt leaves it out of the inflow.
    EXPECT_EQ(report("fund-balances?as_of=2025-03-09").json()[0]["inflow_cents"], 0);

    const HttpReply csv = report("fund-balances?format=csv");
    const std::vector<std::string> lines = csv_lines(csv.body);
    ASSERT_EQ(lines.size(), 6u + rows.size());
    EXPECT_EQ(lines[0], "报表,账户余额一览");
    EXPECT_EQ(lines[1], "筛选条件,截至 今天；期初 + 累计收入 − 累计支出");
    EXPECT_EQ(lines[5], "账户编码,账户名称,类型,期初（元）,累计收入（元）,累计支出（元）,余额（元）");
    EXPECT_TRUE(lines[6].ends_with(",现金,0.00,50.00,0.00,50.00")) << lines[6];
    EXPECT_TRUE(csv.header("Content-Disposition").starts_with("attachment; filename=\"fund-balances-"));
    // The filter line names the day asked for, and says 今天 when as_of is missing.
    EXPECT_EQ(csv_lines(report("fund-balances?format=csv&as_of=2025-03-09").body)[1],
              "筛选条件,截至 2025-03-09；期初 + 累计收入 − 累计支出");
    expect_xlsx_equals_csv(csv.body, report("fund-balances?format=xlsx").body);
}

// Codes are matched by case, so "cash" comes back unchanged like the unknown "POS". An empty code
// is the exception and reads as 未记录.
TEST(FundLabels, MethodsAndKindsReadAsTheirChineseNamesAndUnknownCodesAsTheyAre) {
    const std::pair<const char*, const char*> cases[] = {
        {"CASH", "现金"}, {"BANK", "银行"}, {"WECHAT", "微信"}, {"ALIPAY", "支付宝"},
        {"OTHER", "其他"}, {"", "未记录"},  {"cash", "cash"},   {"POS", "POS"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(fund_method_text(code), text) << code;

    struct Line {
        bool opening;
        int direction;
        std::int64_t reverses_id;
        std::string note;
        const char* text;
    };
    // The opening flag settles the label first. After that a non-zero reverses_id makes the line a
    // reversal, and the direction chooses between receipt and payment. The last two rows have a
    // note that speaks of a reversal but a reverses_id of 0, so they stay ordinary.
    const Line lines[] = {
        {true, 0, 0, "期初余额", "期初"},  {false, 1, 0, "", "收款"},          {false, -1, 0, "", "付款"},
        {false, 1, 7, "", "撤销收款"},     {false, -1, 7, "", "撤销付款"},     {false, 1, 0, "撤销测试", "收款"},
        {false, -1, 0, "撤销", "付款"},
    };
    for (const Line& l : lines) {
        FundLedgerRow row;
        row.opening = l.opening;
        row.direction = l.direction;
        row.reverses_id = l.reverses_id;
        row.note = l.note;
        EXPECT_EQ(fund_direction_text(row), l.text) << l.direction << " " << l.reverses_id << " " << l.note;
    }
}

}  // namespace
