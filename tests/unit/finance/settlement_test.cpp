// Receipts and payments on a real database over entries posted by real approvals:
// allocation and its effect on the entries, every refusal leaving nothing written, the
// counterparty rules, numbering, dates and reversal by counter records.
#include "finance_fixture.h"

#include "core/request_context.h"
#include "core/text/time_text.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vantri::test {
namespace {

using Settlements = FinanceTest;

// Two users chose one entry with all it owed; another receipt settled all or part of it
// before this one arrives. The refusal says what the entry has open now.
TEST_F(Settlements, AnAllocationBeyondWhatIsOpenNowIsRefusedWithTheOpenAmountNow) {
    // Cases state their amounts in cents, while the refusal text shows yuan with two decimals, so
    // 80000 reads 800.00.
    struct Case {
        const char* name;
        SettlementCreateInput other;  // the other user's receipt, which arrives first
        SettlementAllocationInput chosen;
        std::string refusal;  // "<no>" stands for the entry's document number
    };
    // E1 owes 80000 and R1 is a return of -5000. After the other receipt takes 30000, E1 has 50000
    // open, so the chosen 80000 is refused against 500.00. R1 shrinks towards zero: -5000 less
    // -2000 leaves -3000, and -5000 goes beyond that by size, not by sign.
    const Case cases[] = {
        {"E1 settled", receipt(80000, {{w.e1, 80000}}), {w.e1, 80000},
         "SETTLE_OVER 单据 <no> 已无未核销余额（当前未核销 0.00 元），请刷新后重新选择"},
        {"E1 partly settled", receipt(30000, {{w.e1, 30000}}), {w.e1, 80000},
         "SETTLE_OVER 核销金额超过未核销余额：单据 <no> 当前未核销 500.00 元，本次核销 800.00 元"},
        {"R1 partly settled", receipt(1000, {{w.e1, 3000}, {w.r1, -2000}}), {w.r1, -5000},
         "SETTLE_OVER 核销金额超过未核销余额：单据 <no> 当前未核销 -30.00 元，本次核销 -50.00 元"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.refusal;
        // The placeholder must occur in the refusal text, because find would otherwise return npos
        // and replace would throw; 4 is the length of the placeholder.
        expected.replace(expected.find("<no>"), 4,
                         text("SELECT doc_no FROM ar_ap_entry WHERE id = " + std::to_string(c.chosen.entry_id)));
        // The other user's receipt is booked before the footprint is taken, so the comparison
        // below covers the refused receipt alone.
        const SettlementRow other = settlements.create(c.other);
        const std::string before = settlement_footprint(mdb.db());
        // A receipt amount must be positive, and R1's case chooses -5000, so that case sends 1000
        // instead. Its allocation total is still negative, yet the expected answer is SETTLE_OVER:
        // the open amount of the entry is reported ahead of the rule on negative totals.
        const std::int64_t amount = std::max<std::int64_t>(c.chosen.amount_cents, 1000);
        EXPECT_EQ(app_error_of([&] { settlements.create(receipt(amount, {c.chosen})); }), expected);
        EXPECT_EQ(settlement_footprint(mdb.db()), before);
        // Reversing gives the amounts back, so the next case again starts from 80000 open on E1
        // and -5000 on R1. Left standing, the first case would leave E1 settled for the two that
        // follow.
        settlements.reverse(other.id);
    }
}

TEST_F(Settlements, AReceiptAllocatedToASaleAndAReturnSettlesThemInOneAuditedWrite) {
    // The allocations net to the cash received: 75000 for the sale less 5000 for the return is
    // 70000. The input names no counterparty, so key and name come from the entries.
    const SettlementRow row = settlements.create(receipt(70000, {{w.e1, 75000}, {w.r1, -5000}}));
    EXPECT_EQ(row.settle_no, "SK20250307-0001");
    EXPECT_EQ(row.partner_key, "P:1");
    EXPECT_EQ(row.partner_name, "甲公司");
    EXPECT_EQ(row.operator_name, "system");
    EXPECT_EQ(row.reverses_id, 0);
    EXPECT_EQ(row.amount_cents, 70000);
    // The columns are joined by a bar, so the two bars after the 0 of reverses_id enclose an empty
    // note.
    EXPECT_EQ(rows("SELECT settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, "
                   "note, created_by, account_id, method, operator FROM settlement WHERE id = " +
                   std::to_string(row.id)),
              std::vector<std::string>{"SK20250307-0001|1|P:1|甲公司|70000|2025-03-07|0||system|1|CASH|system"});
    // Allocations keep the sign of their entry: the return is stored as -5000, which is what lets
    // a plain sum equal the receipt's amount.
    EXPECT_EQ(rows("SELECT entry_id, amount_cents FROM settlement_allocation ORDER BY id"),
              (std::vector<std::string>{std::to_string(w.e1) + "|75000", std::to_string(w.r1) + "|-5000"}));
    // The text reads status, settled amount, open amount. 75000 of 80000 leaves 5000, hence
    // PARTIAL; the return is used up and closes at zero.
    EXPECT_EQ(entry(w.e1), "PARTIAL|75000|5000");
    EXPECT_EQ(entry(w.r1), "SETTLED|-5000|0");
    // One audit row covers the whole receipt, however many entries it settles, and it carries the
    // settlement's id and number.
    EXPECT_EQ(rows("SELECT action, entity, entity_id, entity_no, detail FROM audit_log WHERE entity = 'settlement'"),
              std::vector<std::string>{"create|settlement|" + std::to_string(row.id) +
                                       R"(|SK20250307-0001|{"direction":1,"amount_cents":70000,"account_id":1})"});

    // The rest of E1 settles it; the input's operator, name and note are kept as given.
    SettlementCreateInput rest = receipt(5000, {{w.e1, 5000}});
    rest.operator_name = "出纳小王";
    rest.partner_name = "甲";
    rest.note = " 尾款 ";
    const SettlementRow second = settlements.create(rest);
    EXPECT_EQ(second.settle_no, "SK20250307-0002");
    EXPECT_EQ(rows("SELECT partner_name, note, operator FROM settlement WHERE id = " + std::to_string(second.id)),
              std::vector<std::string>{"甲| 尾款 |出纳小王"});
    EXPECT_EQ(entry(w.e1), "SETTLED|80000|0");

    // A payment settles the payable and numbers in its own sequence.
    SettlementCreateInput payment = receipt(5000, {{w.payable, -5000}});
    payment.direction = -1;
    payment.method = "BANK";
    // The sign of an allocation must match what the entry has open, not the direction of the cash:
    // the payable is open at +5000, so -5000 is refused even on a payment.
    EXPECT_EQ(app_error_of([&] { settlements.create(payment); }), "SETTLE_DIRECTION 核销金额方向与未核销余额不一致");
    payment.allocations = {{w.payable, 5000}};  // a payable's amount is positive
    const SettlementRow paid = settlements.create(payment);
    // The payment shares its date with two receipts but starts at 0001, and the refused attempt
    // before it used up no number.
    EXPECT_EQ(paid.settle_no, "FK20250307-0001");
    EXPECT_EQ(paid.partner_key, w.supplier_key);
    EXPECT_EQ(paid.partner_name, "供应商一");
    EXPECT_EQ(entry(w.payable), "SETTLED|5000|0");
}

TEST_F(Settlements, EveryRefusalAnswersItsOwnErrorAndWritesNothing) {
    // Account 3 is disabled but not deleted and account 4 is deleted but still enabled, so each
    // flag is tested apart. Entry 900 has an amount of 0, which gives an entry with nothing open
    // from the start.
    sql_write(mdb.db(), R"sql(
INSERT INTO fund_account (id, code, name, kind, status, is_deleted, created_at, updated_at)
VALUES (3, 'TY', '停用', 'OTHER', 0, 0, '2025-01-01', '2025-01-01'),
       (4, 'SC', '已删', 'OTHER', 1, 1, '2025-01-01', '2025-01-01');
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, amount_cents, created_at)
VALUES (900, 0, 'QC-1', 'OPENING_AR', 1, '甲公司', 'P:1', '2025-01-01', 0, '2025-01-01');
)sql");
    // Two allocations of this size add up to -2 when wrapped to 64 bits. That is below the
    // receipt's 100, so a plain sum would pass the limit; the case requires the overflow to be
    // refused as an excess.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Starts from a valid receipt of 70000 on E1 and returns a changed copy, so a case fails
    // through its own change and the cases share no state.
    const auto with = [&](std::function<void(SettlementCreateInput&)> change) {
        SettlementCreateInput in = receipt(70000, {{w.e1, 70000}});
        change(in);
        return in;
    };
    // The what text is printed when a check fails, since the loop compares many inputs through the
    // same two lines.
    struct Case {
        const char* what;
        SettlementCreateInput input;
        const char* error;
    };
    // Some cases adjust a second field so that the intended rule answers. E1 at 80001 also raises
    // the receipt to 80001, or the allocation total would exceed the amount first. The same
    // oversized key gets two answers: with E1 allocated it is a counterparty mismatch, with no
    // allocation it is an unknown counterparty. Among the dates, 2025-02-30 has the right shape
    // but is no calendar day, so checking the pattern is not enough.
    const Case cases[] = {
        {"direction 0", with([](auto& in) { in.direction = 0; }), "INVALID_INPUT 收付款方向无效"},
        {"direction 2", with([](auto& in) { in.direction = 2; }), "INVALID_INPUT 收付款方向无效"},
        {"empty input", SettlementCreateInput{}, "INVALID_INPUT 收付款金额必须大于 0"},
        {"negative amount", with([](auto& in) { in.amount_cents = -1; }), "INVALID_INPUT 收付款金额必须大于 0"},
        {"lower-case method", with([](auto& in) { in.method = "cash"; }), "INVALID_INPUT 结算方式无效"},
        {"empty method", with([](auto& in) { in.method = ""; }), "INVALID_INPUT 结算方式无效"},
        {"method with a space", with([](auto& in) { in.method = "BANK "; }), "INVALID_INPUT 结算方式无效"},
        {"2000 on 1000", with([&](auto& in) { in.amount_cents = 1000; in.allocations = {{w.e1, 2000}}; }),
         "INVALID_INPUT 分摊合计不能超过收付款金额"},
        {"sum wrapping past 64 bits",
         with([&](auto& in) { in.amount_cents = 100; in.allocations = {{w.e1, kMax}, {w.e3, kMax}}; }),
         "INVALID_INPUT 分摊合计不能超过收付款金额"},
        {"account 0", with([](auto& in) { in.account_id = 0; }), "INVALID_INPUT 请选择资金账户"},
        {"account 999", with([](auto& in) { in.account_id = 999; }), "INVALID_INPUT 资金账户不存在或已停用"},
        {"disabled account", with([](auto& in) { in.account_id = 3; }), "INVALID_INPUT 资金账户不存在或已停用"},
        {"deleted account", with([](auto& in) { in.account_id = 4; }), "INVALID_INPUT 资金账户不存在或已停用"},
        {"entry 0", with([](auto& in) { in.allocations = {{0, 100}}; }), "INVALID_INPUT 核销分摊不能为空"},
        {"amount 0", with([&](auto& in) { in.allocations = {{w.e1, 0}}; }), "INVALID_INPUT 核销分摊不能为空"},
        {"E1 twice", with([&](auto& in) { in.allocations = {{w.e1, 100}, {w.e1, 100}}; }),
         "INVALID_INPUT 同一张单据不能重复分摊"},
        {"unknown entry", with([](auto& in) { in.allocations = {{424242, 100}}; }), "NOT_FOUND 往来记录不存在"},
        {"payment allocating to E1", with([](auto& in) { in.direction = -1; }),
         "SETTLE_DIRECTION 退款的分摊合计应为负（本次 700.00 元）：付款给客户只能退还退货等应退金额，收取货款请用收款"},
        {"receipt allocating to the payable", with([&](auto& in) { in.allocations = {{w.payable, 100}}; }),
         "SETTLE_DIRECTION 退款的分摊合计应为负（本次 1.00 元）：收取供应商的款项只能收回采购退货等应退金额，支付货款请用付款"},
        {"receipt allocating to E1 and the payable", with([&](auto& in) { in.allocations = {{w.e1, 100}, {w.payable, 100}}; }),
         "INVALID_INPUT 只能核销同一方向的单据"},
        {"receipt allocating to R1 alone", with([&](auto& in) { in.amount_cents = 5000; in.allocations = {{w.r1, -5000}}; }),
         "SETTLE_DIRECTION 收款的分摊合计不能为负（本次 -50.00 元）：退还客户的退货款请用付款退款，或同时勾选销售单据冲抵"},
        {"E1 one cent beyond its outstanding", with([&](auto& in) { in.amount_cents = 80001; in.allocations = {{w.e1, 80001}}; }),
         "SETTLE_OVER 核销金额超过未核销余额：单据 XSCK20250307-0001 当前未核销 800.00 元，本次核销 800.01 元"},
        {"R1 -5001", with([&](auto& in) { in.allocations = {{w.r1, -5001}}; }),
         "SETTLE_OVER 核销金额超过未核销余额：单据 XSTH20250307-0001 当前未核销 -50.00 元，本次核销 -50.01 元"},
        {"R1 +1", with([&](auto& in) { in.allocations = {{w.r1, 1}}; }),
         "SETTLE_DIRECTION 核销金额方向与未核销余额不一致"},
        {"E1 -1", with([&](auto& in) { in.allocations = {{w.e1, -1}}; }),
         "SETTLE_DIRECTION 核销金额方向与未核销余额不一致"},
        {"entry of amount 0", with([](auto& in) { in.allocations = {{900, 1}}; }),
         "SETTLE_OVER 单据 QC-1 已无未核销余额（当前未核销 0.00 元），请刷新后重新选择"},
        {"E1 and E3 together", with([&](auto& in) { in.allocations = {{w.e1, 100}, {w.e3, 100}}; }),
         "INVALID_INPUT 只能核销同一往来单位、同一方向的单据"},
        {"key of 乙公司 on E1", with([](auto& in) { in.partner_key = "C:2"; }),
         "INVALID_INPUT 只能核销同一往来单位、同一方向的单据"},
        {"key with a number beyond 64 bits on E1", with([](auto& in) { in.partner_key = "P:99999999999999999999"; }),
         "INVALID_INPUT 只能核销同一往来单位、同一方向的单据"},
        {"no key, no allocation", with([](auto& in) { in.allocations = {}; }), "INVALID_INPUT 请选择往来单位"},
        {"free-text key without a name", with([](auto& in) { in.allocations = {}; in.partner_key = "T:散客"; }),
         "NOT_FOUND 往来单位不存在"},
        {"unknown customer key", with([](auto& in) { in.allocations = {}; in.partner_key = "C:77"; }),
         "NOT_FOUND 往来单位不存在"},
        {"key with a number beyond 64 bits",
         with([](auto& in) { in.allocations = {}; in.partner_key = "C:99999999999999999999"; }),
         "NOT_FOUND 往来单位不存在"},
        {"settled_on 2025-02-30", with([](auto& in) { in.settled_on = "2025-02-30"; }),
         "INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
        {"settled_on %", with([](auto& in) { in.settled_on = std::string(1, '%'); }), "INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
        {"settled_on 2025-3-7", with([](auto& in) { in.settled_on = "2025-3-7"; }),
         "INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
        {"settled_on 2025_03_07", with([](auto& in) { in.settled_on = "2025_03_07"; }),
         "INVALID_INPUT 收付款日期格式应为 YYYY-MM-DD"},
    };
    // Taken after the setup rows are in, so those do not count as a difference.
    const std::string before = written();
    for (const Case& c : cases) {
        EXPECT_EQ(app_error_of([&] { settlements.create(c.input); }), c.error) << c.what;
        // Compared inside the loop, so a refusal that still wrote something is reported under its
        // own case.
        EXPECT_EQ(written(), before) << c.what;
    }
    // The counterpart to the refused dates: 2024 is a leap year, so this day is valid. It also
    // shows that the number takes its date from settled_on, and that E1 still has 70000 to give
    // after the refusals.
    EXPECT_EQ(settlements.create(with([](auto& in) { in.settled_on = "2024-02-29"; })).settle_no, "SK20240229-0001");
}

TEST_F(Settlements, AFailureAfterTheRowsAreWrittenRollsBackAllOfThem) {
    // Booked before the trigger exists, because its own audit row would be refused otherwise. It
    // gives the reversal below something to work on.
    const SettlementRow paid = settlements.create(receipt(40000, {{w.e1, 40000}}));
    // The audit row is written last: refusing it fails each write after everything else.
    sql_write(mdb.db(), "CREATE TRIGGER no_settlement_audit BEFORE INSERT ON audit_log WHEN NEW.entity = 'settlement' "
                        "BEGIN SELECT RAISE(ABORT, 'audit refused'); END;");
    const std::string before = written();
    // Apart from the trigger this receipt is valid: E1 has exactly 40000 left and the total of
    // 35000 fits within 45000. The failure therefore comes from the audit insert. Only the first
    // eight characters are compared, which leaves the database's own wording out of the test.
    EXPECT_EQ(app_error_of([&] { settlements.create(receipt(45000, {{w.e1, 40000}, {w.r1, -5000}})); })
                  .substr(0, 8),
              "DB_STEP ");
    EXPECT_EQ(app_error_of([&] { settlements.reverse(paid.id); }).substr(0, 8), "DB_STEP ");
    EXPECT_EQ(written(), before);
    // E1 keeps the 40000 of the first receipt: the failed receipt did not raise it to 80000, and
    // the failed reversal did not take it back to 0.
    EXPECT_EQ(entry(w.e1), "PARTIAL|40000|40000");
    // The one row left is the first receipt; neither the second receipt nor a counter record
    // stayed behind.
    EXPECT_EQ(settlements.list(0, "").size(), 1u);
}

// An advance is a receipt without allocations, so no entry can supply the counterparty and the key
// has to be sent. A name in the input wins over the one on record; a free-text key has no record
// and depends on that name.
TEST_F(Settlements, AnAdvanceNamesItsCounterpartyFromTheInputOrTheKeysRecord) {
    sql_write(mdb.db(), "UPDATE partner SET merged_into = 1 WHERE id = 2;");
    struct Case {
        const char* key;
        const char* name;
        const char* stored_name;
    };
    const std::string supplier_partner = w.supplier_key.substr(2);
    const Case cases[] = {
        {"C:1", "", "甲公司"},
        {"S:1", "", "供应商一"},
        {"P:2", "", "乙公司"},  // the record's own name: merges are not followed
        {"T:散客", "散客", "散客"},
        {"C:1", "甲公司（新名）", "甲公司（新名）"},
    };
    // Joins the settled amount and status of the entries into one text, to show that advances
    // leave them alone.
    const std::string before = text("SELECT GROUP_CONCAT(settled_cents || status) FROM ar_ap_entry");
    for (const Case& c : cases) {
        SettlementCreateInput in = receipt(1000);
        in.partner_key = c.key;
        in.partner_name = c.name;
        // An empty date is not refused like a malformed one; today's date is stored in its place.
        in.settled_on = "";
        in.method = "BANK";
        const SettlementRow row = settlements.create(in);
        // The key is stored as sent: C:1 and S:1 are not rewritten to the partner keys that posted
        // entries carry.
        EXPECT_EQ(row.partner_key, c.key);
        EXPECT_EQ(row.partner_name, c.stored_name) << c.key;
        EXPECT_EQ(row.settled_on, today_text());
    }
    EXPECT_EQ(text("SELECT GROUP_CONCAT(settled_cents || status) FROM ar_ap_entry"), before);
    EXPECT_EQ(text("SELECT COUNT(*) FROM settlement_allocation"), "0");

    // A deleted record names nobody.
    sql_write(mdb.db(), "UPDATE supplier SET is_deleted = 1 WHERE id = 1;");
    // The same key was accepted in the loop above, so the deletion alone makes the difference.
    SettlementCreateInput gone = receipt(1000);
    gone.partner_key = "S:1";
    EXPECT_EQ(app_error_of([&] { settlements.create(gone); }), "NOT_FOUND 往来单位不存在");
}

TEST_F(Settlements, KeysOfOneFinalPartnerMaySettleTogether) {
    // A legacy customer key settles entries posted under its partner's key.
    SettlementCreateInput legacy = receipt(1000, {{w.e1, 1000}});
    // E1 is posted under P:1, so a plain comparison of key texts would refuse C:1. Both lead to
    // the same partner, and the row keeps the key that was sent.
    legacy.partner_key = "C:1";
    EXPECT_EQ(settlements.create(legacy).partner_key, "C:1");

    // Once 乙公司 is merged into 甲公司, their entries settle in one receipt under either key.
    sql_write(mdb.db(), "UPDATE partner SET merged_into = 1 WHERE id = 2;");
    // Before the merge this pair of entries is refused as belonging to different counterparties.
    // E3 stands first on purpose: its key and name are the ones the receipt takes over.
    SettlementCreateInput merged = receipt(2000, {{w.e3, 1000}, {w.e1, 1000}});
    const SettlementRow row = settlements.create(merged);
    EXPECT_EQ(row.partner_key, "P:2");  // the first entry's key, not canonicalised
    EXPECT_EQ(row.partner_name, "乙公司");
    EXPECT_EQ(entry(w.e3), "SETTLED|1000|0");
    // 1000 from the legacy receipt and 1000 from this one make 2000 settled, which leaves 78000 of
    // 80000.
    EXPECT_EQ(entry(w.e1), "PARTIAL|2000|78000");
}

TEST_F(Settlements, AReversalGivesTheAmountsBackThroughACounterRecordDatedToday) {
    // Two receipts overlap on E1, 75000 and then 3000, so that reversing the earlier one must give
    // back its own share and leave the later one.
    const SettlementRow original = settlements.create(receipt(70000, {{w.e1, 75000}, {w.r1, -5000}}));
    const SettlementRow later = settlements.create(receipt(3000, {{w.e1, 3000}}));
    // A different user reverses the receipt, so that created_by and the operator taken over from
    // the original can be told apart.
    request_context().actor = "会计";
    const SettlementRow counter = settlements.reverse(original.id);
    // Put back at once, so that the rest of the test runs as system again.
    request_context().actor = "system";
    const std::string today = today_text();
    // Drops the dashes from the date, as in 2025-03-07 to 20250307, the form used inside
    // settlement numbers.
    const std::string today_digits = today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
    // The direction stays 1 and the amount turns negative, so original and counter record add up
    // to zero within the same direction. For the same reason the number keeps the SK prefix.
    EXPECT_EQ(counter.amount_cents, -70000);
    EXPECT_EQ(counter.note, "撤销 SK20250307-0001");
    EXPECT_EQ(counter.settled_on, today);
    // The counter record is numbered under today's date, not the original's, and so opens a
    // sequence of its own.
    EXPECT_EQ(counter.settle_no, "SK" + today_digits + "-0001");
    EXPECT_EQ(counter.reverses_id, original.id);
    EXPECT_EQ(counter.operator_name, "system");  // the reversed settlement's operator
    EXPECT_EQ(rows("SELECT direction, partner_key, partner_name, account_id, method, created_by FROM settlement "
                   "WHERE id = " + std::to_string(counter.id)),
              std::vector<std::string>{"1|P:1|甲公司|1|CASH|会计"});
    // The allocations are mirrored with opposite signs. Sorting by amount puts E1's -75000 ahead
    // of R1's 5000.
    EXPECT_EQ(rows("SELECT entry_id, amount_cents FROM settlement_allocation WHERE settlement_id = " +
                   std::to_string(counter.id) + " ORDER BY amount_cents"),
              (std::vector<std::string>{std::to_string(w.e1) + "|-75000", std::to_string(w.r1) + "|5000"}));
    // 75000 and 3000 less 75000 leaves 3000 settled, so E1 goes back to PARTIAL and not to OPEN.
    EXPECT_EQ(entry(w.e1), "PARTIAL|3000|77000");  // the later receipt still stands
    EXPECT_EQ(entry(w.r1), "OPEN|0|-5000");
    // The audit row is filed under the counter record's id and number; the original appears in the
    // detail.
    EXPECT_EQ(rows("SELECT action, entity_id, entity_no, detail FROM audit_log WHERE action = 'reverse'"),
              std::vector<std::string>{"reverse|" + std::to_string(counter.id) + "|" + counter.settle_no +
                                       R"(|{"reverses":"SK20250307-0001"})"});

    // Reversed on an account disabled since: nothing is tested again.
    sql_write(mdb.db(), "UPDATE fund_account SET status = 0 WHERE id = 1;");
    // A new receipt on a disabled account is refused, but a reversal must still go through, or a
    // wrong booking could not be undone once its account is closed.
    EXPECT_EQ(settlements.reverse(later.id).settle_no, "SK" + today_digits + "-0002");
    EXPECT_EQ(entry(w.e1), "OPEN|0|80000");

    // Three refusals follow: a settlement already reversed, a counter record, and an unknown id.
    // The second keeps reversals from forming a chain.
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { settlements.reverse(original.id); }), "INVALID_STATUS 该收付款记录已撤销");
    EXPECT_EQ(app_error_of([&] { settlements.reverse(counter.id); }), "INVALID_STATUS 撤销记录不能再次撤销");
    EXPECT_EQ(app_error_of([&] { settlements.reverse(424242); }), "NOT_FOUND 收付款记录不存在");
    EXPECT_EQ(written(), before);
}

// The request id makes a repeat harmless: the same content gets the first settlement back marked
// as repeated, while different content under the same id is an error and not an update.
TEST_F(Settlements, AReceiptSentAgainUnderItsRequestIdBooksOnceAndOtherContentIsRefused) {
    SettlementCreateInput in = receipt(2000, {{w.e1, 2000}});
    in.request_id = "pay-1";
    SettlementCreateInput advance = receipt(5000);
    advance.partner_key = "C:1";
    advance.request_id = "adv-1";
    // Two ids are used, one on a receipt with an allocation and one on an advance, because the
    // comparison of content has to work with and without allocations.
    const SettlementCreated first = settlements.create(in);
    const SettlementCreated first_advance = settlements.create(advance);
    EXPECT_FALSE(first.repeated);
    const std::string before = written();

    // The loop holds pointers, so comparing addresses tells which of the two inputs was sent and
    // which first answer to expect.
    for (const auto* sent : {&in, &advance}) {
        const SettlementCreated again = settlements.create(*sent);
        EXPECT_TRUE(again.repeated);
        EXPECT_EQ(again.id, sent == &in ? first.id : first_advance.id);
        EXPECT_EQ(again.amount_cents, sent->amount_cents);
        EXPECT_EQ(again.reversed_by, "");
    }
    EXPECT_EQ(written(), before);
    // Still 2000 settled; a second booking would show 4000.
    EXPECT_EQ(entry(w.e1), "PARTIAL|2000|78000");

    // Each variant departs in a different part: the amounts, the entry allocated to, or just the
    // note. All three would be acceptable under a new request id, so the refusal rests on the
    // reused one.
    SettlementCreateInput more = in;
    more.amount_cents = 3000;
    more.allocations[0].amount_cents = 3000;
    SettlementCreateInput other_entry = in;
    other_entry.allocations = {{w.e3, 1000}};
    SettlementCreateInput noted = advance;
    noted.note = "定金";
    for (const auto* changed : {&more, &other_entry, &noted}) {
        // The refusal names the settlement already saved under that id, which differs between the
        // receipt and the advance.
        const std::string no = changed == &noted ? first_advance.settle_no : first.settle_no;
        EXPECT_EQ(app_error_of([&] { settlements.create(*changed); }),
                  "DUPLICATE_REQUEST 该请求已保存为 " + no + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交");
    }
    EXPECT_EQ(written(), before);

    // Reversed by another user before the repeat arrives: the answer names the counter record.
    const SettlementRow counter = settlements.reverse(first.id);
    // The request id stays taken after the reversal. Sending the receipt again does not book it
    // anew, so E1 remains open at 80000; a real second receipt needs an id of its own.
    const SettlementCreated after = settlements.create(in);
    EXPECT_TRUE(after.repeated);
    EXPECT_EQ(after.reversed_by, counter.settle_no);
    EXPECT_EQ(entry(w.e1), "OPEN|0|80000");
}

TEST_F(Settlements, AVoidedEntryCannotBeSettled) {
    // Only the status is changed. The 100 lies well within what E1 has open, so the refusal comes
    // from the voiding and not from the amount.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = " + std::to_string(w.e1));
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { settlements.create(receipt(100, {{w.e1, 100}})); }),
              "ENTRY_VOIDED 往来记录已作废，不能核销");
    EXPECT_EQ(written(), before);
}

TEST_F(Settlements, NumbersRunPerPrefixAndDateAndGoPast9999) {
    // Each call books a real advance of 1.00, with a customer or supplier key to fit the
    // direction, so the order of the calls below decides the numbers expected.
    const auto number = [&](int direction, const char* date) {
        SettlementCreateInput in = receipt(100);
        in.partner_key = direction == 1 ? "C:1" : "S:1";
        in.direction = direction;
        in.settled_on = date;
        return settlements.create(in).settle_no;
    };
    EXPECT_EQ(number(1, "2025-03-08"), "SK20250308-0001");
    EXPECT_EQ(number(1, "2025-03-08"), "SK20250308-0002");
    EXPECT_EQ(number(-1, "2025-03-08"), "FK20250308-0001");
    EXPECT_EQ(number(1, "2025-03-01"), "SK20250301-0001");  // an earlier date has its own sequence
    // The payment and the earlier-dated receipt in between did not disturb this sequence, which
    // goes on from 0002.
    EXPECT_EQ(number(1, "2025-03-08"), "SK20250308-0003");

    // As text, 9999 sorts after 10000, so the highest number must be found by value: 10000 gives
    // 10001, where text order would give 10000 a second time. The suffix 0x is not a number and
    // must not upset the sequence. These rows are inserted directly, which spares booking
    // thousands of receipts.
    sql_write(mdb.db(), R"sql(
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, created_at)
VALUES (1, 'SK20250310-9999', 1, 'C:1', '甲公司', 1, '2025-03-10', '2025-03-10'),
       (2, 'SK20250310-10000', 1, 'C:1', '甲公司', 1, '2025-03-10', '2025-03-10'),
       (3, 'SK20250310-0x', 1, 'C:1', '甲公司', 1, '2025-03-10', '2025-03-10'),
       (4, 'SK20250311-99999999', 1, 'C:1', '甲公司', 1, '2025-03-11', '2025-03-11');
)sql");
    EXPECT_EQ(number(1, "2025-03-10"), "SK20250310-10001");
    EXPECT_EQ(number(1, "2025-03-10"), "SK20250310-10002");
    EXPECT_EQ(number(-1, "2025-03-10"), "FK20250310-0001");
    // Four digits are a minimum width and not a limit: 99999999 is followed by a number of nine
    // digits.
    EXPECT_EQ(number(1, "2025-03-11"), "SK20250311-100000000");
}

}  // namespace
}  // namespace vantri::test
