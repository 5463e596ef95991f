// The fund-account ledger and balances computed from settlements: receipts as income,
// payments as expense, counter records netting out, the opening line, the line of
// settlements without an account, and the date bounds.
#include "finance_fixture.h"

#include "core/text/time_text.h"

namespace vantri::test {
namespace {

// Calls SettlementService directly and turns its report rows into text, so that a whole ledger or
// balance list is compared in one go, order included. Settlements are made with create() and
// reverse(); rows that need a state of their own, such as one without an account, are inserted by
// SQL. A ledger starts with an opening line and carries a running balance from there. The account
// argument is an id, 0 for settlements without an account, or a negative number for all accounts
// together.
class FundLedger : public FinanceTest {
protected:
    // "opening|date|number|partner|method|operator|note|direction|income|expense|balance" per line.
    std::vector<std::string> ledger(std::int64_t account, const std::string& from, const std::string& to) const {
        std::vector<std::string> out;
        for (const FundLedgerRow& r : settlements.ledger(account, from, to)) {
            out.push_back(std::string(r.opening ? "1" : "0") + "|" + r.settled_on + "|" + r.settle_no + "|" +
                          r.partner_name + "|" + r.method + "|" + r.operator_name + "|" + r.note + "|" +
                          std::to_string(r.direction) + "|" + std::to_string(r.income_cents) + "|" +
                          std::to_string(r.expense_cents) + "|" + std::to_string(r.balance_cents));
        }
        return out;
    }
    // "id|code|name|kind|opening|inflow|outflow|balance" per account.
    std::vector<std::string> balances(const std::string& as_of) const {
        // The service's order is kept. It follows sort_order, which puts the bank (1) before the
        // cash account (10) although its id is higher.
        std::vector<std::string> out;
        for (const FundBalanceRow& r : settlements.account_balances(as_of)) {
            out.push_back(std::to_string(r.id) + "|" + r.code + "|" + r.name + "|" + r.kind + "|" +
                          std::to_string(r.opening_cents) + "|" + std::to_string(r.inflow_cents) + "|" +
                          std::to_string(r.outflow_cents) + "|" + std::to_string(r.balance_cents));
        }
        return out;
    }
};

TEST_F(FundLedger, AReceiptReversedTheNextDayShowsAsIncomeTwiceAndNetsToZero) {
    const std::string today = today_text();
    // The receipt is dated yesterday because reverse() dates its counter record today; the two
    // then fall on different days and the date bounds can separate them.
    const std::string yesterday = text("SELECT date('" + today + "', '-1 day')");
    SettlementCreateInput in = receipt(10000, {{w.e1, 10000}});
    in.account_id = 2;
    in.settled_on = yesterday;
    const SettlementRow original = settlements.create(in);
    const SettlementRow counter = settlements.reverse(original.id);
    const std::string sk = original.settle_no, back = counter.settle_no;

    // The counter line shows 10000 as income without its sign, while the balance takes the signed
    // amount: 50000 + 10000 = 60000, then 60000 - 10000 = 50000. The balance can therefore not be
    // recomputed from the income column alone.
    EXPECT_EQ(ledger(2, "", ""), (std::vector<std::string>{
                                     "1||||||期初余额|0|0|0|50000",
                                     "0|" + yesterday + "|" + sk + "|甲公司|CASH|system||1|10000|0|60000",
                                     "0|" + today + "|" + back + "|甲公司|CASH|system|撤销 " + sk + "|1|10000|0|50000",
                                 }));
    // With a start date the opening line carries that date and everything before it: 50000 + 10000
    // = 60000.
    EXPECT_EQ(ledger(2, today, ""), (std::vector<std::string>{
                                        "1|" + today + "|||||期初余额|0|0|0|60000",
                                        "0|" + today + "|" + back + "|甲公司|CASH|system|撤销 " + sk + "|1|10000|0|50000",
                                    }));
    // The end date is inclusive: the opening line and yesterday's receipt remain, and the counter
    // record of today drops out.
    EXPECT_EQ(ledger(2, "", yesterday).size(), 2u);
    EXPECT_EQ(ledger(1, "", ""), std::vector<std::string>{"1||||||期初余额|0|0|0|0"});

    // Unlike the ledger, the balance list nets the pair inside the inflow: 10000 - 10000 = 0.
    EXPECT_EQ(balances(""), (std::vector<std::string>{"2|YH|银行|BANK|50000|0|0|50000", "1|CASH|现金|CASH|0|0|0|0"}));
    EXPECT_EQ(balances(yesterday)[0], "2|YH|银行|BANK|50000|10000|0|60000");
}

TEST_F(FundLedger, PaymentsAndSettlementsWithoutAnAccountAcrossAllAccounts) {
    // receipt() serves as a template here, and the fields that make it a payment are overwritten.
    // 3000 of the payable's 5000 are paid, from account 1.
    SettlementCreateInput payment = receipt(3000, {{w.payable, 3000}});
    payment.direction = -1;
    payment.method = "WECHAT";
    payment.operator_name = "老李";
    const std::string fk = settlements.create(payment).settle_no;
    SettlementCreateInput advance = receipt(2000);
    // Without allocations there is no entry to take the partner from, so it has to be named.
    advance.partner_key = "C:2";
    advance.account_id = 2;
    advance.settled_on = "2025-03-08";
    const std::string sk = settlements.create(advance).settle_no;

    // The cash account goes to 0 - 3000 = -3000: a payment may overdraw an account. There is no
    // line for settlements without an account, since none exists yet.
    EXPECT_EQ(balances(""), (std::vector<std::string>{"2|YH|银行|BANK|50000|2000|0|52000",
                                                      "1|CASH|现金|CASH|0|0|3000|-3000"}));
    // Inserted directly because the row has neither account, method nor operator. The two accounts
    // test the other flags: 5 is deleted with an opening of 999, and 6 is disabled with 10.
    sql_write(mdb.db(), R"sql(
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, created_at)
VALUES (7, 'SK20250305-0001', 1, 'C:1', '甲公司', 700, '2025-03-05', '2025-03-05 09:00:00');
INSERT INTO fund_account (id, code, name, kind, opening_cents, sort_order, status, is_deleted, created_at, updated_at)
VALUES (5, 'JY', '旧账户', 'OTHER', 999, 0, 1, 1, '2025-01-01', '2025-01-01'),
       (6, 'TY', '停用账户', 'ALIPAY', 10, 11, 0, 0, '2025-01-01', '2025-01-01');
)sql");

    // The opening is 50000 + 0 + 10 = 50010: the disabled account counts, the deleted one does
    // not. Then 50010 + 700 = 50710, 50710 - 3000 = 47710 and 47710 + 2000 = 49710. Lines go by
    // date, so the row inserted last comes first.
    const std::vector<std::string> all{
        "1||||||期初余额|0|0|0|50010",
        "0|2025-03-05|SK20250305-0001|甲公司||||1|700|0|50710",
        "0|2025-03-07|" + fk + "|供应商一|WECHAT|老李||-1|0|3000|47710",
        "0|2025-03-08|" + sk + "|乙公司|CASH|system||1|2000|0|49710",
    };
    EXPECT_EQ(ledger(-1, "", ""), all);
    EXPECT_EQ(ledger(-7, "", ""), all);
    // The receipt of 700 on 03-05 moves into the opening, giving 50710, and the advance of 03-08
    // lies past the end. The payment line keeps the balance it has in the full ledger.
    EXPECT_EQ(ledger(-1, "2025-03-06", "2025-03-07"),
              (std::vector<std::string>{"1|2025-03-06|||||期初余额|0|0|0|50710", all[2]}));
    // Settlements without an account have no opening of their own, so the balance starts at 0.
    EXPECT_EQ(ledger(0, "", ""),
              (std::vector<std::string>{"1||||||期初余额|0|0|0|0", "0|2025-03-05|SK20250305-0001|甲公司||||1|700|0|700"}));
    EXPECT_EQ(ledger(5, "", ""), std::vector<std::string>{"1||||||期初余额|0|0|0|999"});  // deleted, still readable
    EXPECT_EQ(app_error_of([&] { settlements.ledger(999, "", ""); }), "NOT_FOUND 资金账户不存在");

    // The deleted account is left out although its ledger can still be read. The line for
    // settlements without an account comes last, with id 0 and no code.
    EXPECT_EQ(balances(""), (std::vector<std::string>{"2|YH|银行|BANK|50000|2000|0|52000",
                                                      "1|CASH|现金|CASH|0|0|3000|-3000",
                                                      "6|TY|停用账户|ALIPAY|10|0|0|10",
                                                      "0||未指定账户|OTHER|0|700|0|700"}));
    // Before the first settlement the openings already stand in full, and the line without an
    // account disappears because it has nothing to show.
    EXPECT_EQ(balances("2025-03-04"), (std::vector<std::string>{"2|YH|银行|BANK|50000|0|0|50000",
                                                                "1|CASH|现金|CASH|0|0|0|0",
                                                                "6|TY|停用账户|ALIPAY|10|0|0|10"}));
}

}  // namespace
}  // namespace vantri::test
