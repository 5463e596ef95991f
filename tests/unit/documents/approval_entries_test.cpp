// Approval beyond the stock moves on a real database: the approval of a draft (version,
// status, stamps, audit), receivable and payable entries, the customer credit check in
// both modes (for a merged group too), and save-and-approve's answer to a repeated
// request id.
#include "approval_fixture.h"

#include <limits>

namespace vantri::test {
namespace {

using ApprovalEntries = ApprovalTest;

// The last argument of approve is the version the caller read, and it is checked against the
// stored one. A new draft stands at 0 and its approval raises it to 1; -1 asks for no version
// check.
TEST_F(ApprovalEntries, ApprovingADraftStampsItAndWritesOneAuditRow) {
    stock_a(3, 300);
    const auto draft = engine.save_draft(customer_sale(1000));
    // The draft is at version 0, so expecting 5 conflicts. The refusal has to leave it untouched,
    // or the approval with 0 that follows would fail too.
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 5); }),
              "VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    engine.approve(draft.id, false, 0);
    EXPECT_EQ(rows("SELECT status, version, approved_at <> '', approved_by, total_amount_cents FROM doc_header WHERE id = " +
                   std::to_string(draft.id)),
              std::vector<std::string>{"APPROVED|1|1|system|1000"});
    // The quantity appears here in whole units, "1" for the stored 10000, while the amount stays
    // in cents.
    EXPECT_EQ(rows("SELECT detail FROM audit_log WHERE action = 'approve' AND entity_id = " + std::to_string(draft.id)),
              std::vector<std::string>{R"({"doc_type":"SAL_OUT","qty":"1","amount_cents":1000})"});
    EXPECT_EQ(entry_of(draft.id), std::vector<std::string>{"1|1000|OPEN|1|P:1"});

    const std::string before = written();
    // Both the current version 1 and the unchecked -1 get past the version test and fail on the
    // status. The stale 0 further down gets a conflict that names the present state instead.
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 1); }), "INVALID_STATUS 只有草稿可以审核");
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, -1); }), "INVALID_STATUS 只有草稿可以审核");
    // Approved again as read before (its answer lost): the state now, nobody named.
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }),
              "VERSION_CONFLICT 单据已审核，当前状态：已审核，请刷新后查看");
    EXPECT_EQ(app_error_of([&] { engine.approve(424242, false, -1); }), "NOT_FOUND 单据不存在");
    // None of the refused calls since the snapshot may leave a trace, neither an audit row nor a
    // raised version.
    EXPECT_EQ(written(), before);
}

// Saving and approving in one step gives the same end state as a draft approved later: version 1,
// with the creation time as approval time and a single audit row.
TEST_F(ApprovalEntries, SaveAndApproveStoresAnApprovedDocumentWithItsPayable) {
    // 2 units at 300 and 1 at 401 make 600 + 401 = 1001 cents, posted with direction -1 because it
    // is owed to the supplier.
    const auto receipt = approved(purchase({line(1, 2 * kUnit, 300), line(1, kUnit, 401)}));
    EXPECT_EQ(rows("SELECT status, version, approved_at = created_at, order_status FROM doc_header WHERE id = " +
                   std::to_string(receipt.id)),
              std::vector<std::string>{"APPROVED|1|1|"});
    // The entry keeps the supplier's own id, 1, in partner_id, but its key is built from the id in
    // the partner table, which has to be looked up through the map.
    const std::string supplier_partner =
        text("SELECT partner_id FROM partner_legacy_map WHERE side = 'supplier' AND legacy_id = 1");
    EXPECT_EQ(entry_of(receipt.id), std::vector<std::string>{"-1|1001|OPEN|1|P:" + supplier_partner});
    EXPECT_EQ(rows("SELECT action FROM audit_log WHERE entity_id = " + std::to_string(receipt.id)),
              std::vector<std::string>{"approve"});
}

TEST_F(ApprovalEntries, ReturnsPostNegatedAmountsAndOtherTypesPostNothing) {
    // 8 units worth 800 set an average of 100 cents, far from the return price of 5000, so the
    // ledger row below shows which of the two values the stock.
    stock_a(8, 800);
    DocInput sales_return = one_line("SAL_RET", 1, 5000);
    sales_return.partner_id = seed.customer;
    const auto sr = approved(sales_return);
    // A return keeps the direction of its sale and negates the amount, so it lowers what the
    // customer owes instead of opening a payable.
    EXPECT_EQ(entry_of(sr.id), std::vector<std::string>{"1|-5000|OPEN|1|P:1"});
    EXPECT_EQ(ledger_of(sr.id), std::vector<std::string>{"SAL_RET|1|10000|100"});  // back at the average

    DocInput purchase_return = one_line("PUR_RET", 1, 100);
    purchase_return.partner_id = seed.supplier;
    // The first 14 characters end just before the partner key, which this check leaves out.
    EXPECT_EQ(entry_of(approved(purchase_return).id).at(0).substr(0, 14), "-1|-100|OPEN|1");

    DocInput transfer = one_line("STK_TRF", 1, 0);
    transfer.target_warehouse_id = seed.w2;
    DocInput other_in = one_line("OTH_IN", 1, 50);
    // A sale to a customer typed in passing has no record to owe it: settled at the counter.
    for (const DocInput& in : {sale(1, 70), transfer, one_line("STK_CNT", 3, 0), cost_adjustment(1), other_in,
                               one_line("OTH_OUT", 1, 0)}) {
        // A refused approval would throw out of the test, so an empty result means the document
        // was approved and posted no entry.
        EXPECT_TRUE(entry_of(approved(in).id).empty()) << in.doc_type;
    }

    DocInput order = customer_sale(100);
    order.doc_type = "SAL_ORDER";
    // Counted after the stock-moving documents above, so that an equal count later proves the
    // order itself moved nothing.
    const std::string ledger_rows = text("SELECT COUNT(*) FROM stock_ledger");
    const auto draft = engine.save_draft(order);
    engine.approve(draft.id, false, -1);
    EXPECT_EQ(rows("SELECT status, order_status FROM doc_header WHERE id = " + std::to_string(draft.id)),
              std::vector<std::string>{"APPROVED|CONFIRMED"});
    EXPECT_TRUE(entry_of(draft.id).empty());
    EXPECT_EQ(text("SELECT COUNT(*) FROM stock_ledger"), ledger_rows);
    order.doc_type = "PUR_ORDER";
    // The partner id is read according to the document type, so a purchase order needs the
    // supplier's id in place of the customer's.
    order.partner_id = seed.supplier;
    EXPECT_EQ(text("SELECT order_status FROM doc_header WHERE id = " + std::to_string(approved(order).id)), "CONFIRMED");
}

TEST_F(ApprovalEntries, TheCreditLimitWarnsUntilConfirmedAndRejectModeRefusesAlways) {
    stock_a(5, 500);
    // 80000 + 20000 = 100000 cents, the whole limit of 1000.00. Reaching it is allowed; one cent
    // more is not.
    approved(customer_sale(80000));
    approved(customer_sale(20000));  // exactly at the limit

    const std::string over = "超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 1000.00，本次 0.01，超出 0.01";
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { approved(customer_sale(1)); }), "CREDIT_LIMIT_WARNING " + over);
    const auto draft = engine.save_draft(customer_sale(1));
    const std::string with_draft = written();
    // The draft stays at version 0 through each refusal, which is why the later attempts can go on
    // passing 0.
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }), "CREDIT_LIMIT_WARNING " + over);
    EXPECT_EQ(written(), with_draft);
    // Guards the comparison above: the snapshot does change when a draft is saved, so equal
    // snapshots mean something.
    EXPECT_NE(written(), before);

    engine.set_credit_limit_mode("reject");
    // In reject mode the confirmation flag, true here, does not help, and the error code changes
    // as well.
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, true, 0); }), "CREDIT_LIMIT_EXCEEDED " + over);
    // An unknown mode behaves like "warn": the confirmed approval goes through.
    engine.set_credit_limit_mode("anything else");
    engine.approve(draft.id, true, 0);
    // The audit detail is the warning from "客户 " onwards. The space in the search text matters,
    // since the message has an earlier 客户 without one.
    EXPECT_EQ(rows("SELECT entity, entity_id, entity_no, detail FROM audit_log WHERE action = 'credit_over_limit'"),
              std::vector<std::string>{"doc_header|" + std::to_string(draft.id) + "||" + over.substr(over.find("客户 "))});
}

TEST_F(ApprovalEntries, OwedCountsOnlyTheUnsettledRestOfOpenReceivables) {
    stock_a(5, 500);
    DocInput big_return = one_line("SAL_RET", 1, 150);
    big_return.partner_id = seed.customer;
    approved(big_return);
    const auto settled = approved(customer_sale(90000));
    const auto partial = approved(customer_sale(5000));
    // The entries are changed directly, without the settlement service, so only the credit sum is
    // under test: the settled 90000 drops out and the partly settled sale counts for its rest.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET status = 'SETTLED', settled_cents = amount_cents WHERE doc_id = " +
                            std::to_string(settled.id) + "; UPDATE ar_ap_entry SET status = 'PARTIAL', settled_cents = "
                            "3000 WHERE doc_id = " + std::to_string(partial.id) + ";");
    // Owed: -150 + (5000 - 3000) = 1850.
    EXPECT_EQ(app_error_of([&] { approved(customer_sale(98151)); }),
              "CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 18.50，本次 981.51，超出 0.01");
    // 1850 + 98150 = 100000, exactly the limit, so the refusal above hung on a single cent.
    approved(customer_sale(98150));

    // With the rest voided, one open entry of -150 is left. A negative debt widens the room:
    // 100151 - 150 = 100001, again one cent over.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET status = 'VOIDED'; UPDATE ar_ap_entry SET status = 'OPEN' WHERE doc_id = " +
                            std::to_string(settled.id) + " ; UPDATE ar_ap_entry SET amount_cents = -150, "
                            "settled_cents = 0 WHERE doc_id = " + std::to_string(settled.id) + ";");
    EXPECT_EQ(app_error_of([&] { approved(customer_sale(100151)); }),
              "CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 -1.50，本次 1001.51，超出 0.01");

    // This leaves 807 below the largest 64-bit value, so adding the sale's 100000 would overflow.
    // The sum is refused as out of range instead of wrapping to a negative debt.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET amount_cents = 9223372036854775000 WHERE doc_id = " +
                            std::to_string(settled.id) + ";");
    EXPECT_EQ(app_error_of([&] { approved(customer_sale(100000)); }), "INVALID_INPUT 金额超出范围");

    // A limit of 0 means unlimited. The same sale passes although the debt that overflowed the sum
    // is still open.
    sql_write(mdb.db(), "UPDATE partner SET credit_limit_cents = 0 WHERE id = 1;");
    approved(customer_sale(100000));  // no limit, however much is owed
}

TEST_F(ApprovalEntries, AMergedGroupsDebtsCountAgainstItsLimitForEveryMemberUntilTheMergeIsUndone) {
    // 乙公司 and 丙公司 have limits of their own; 丙 is merged into 乙 and 乙 into 甲.
    sql_write(mdb.db(), R"sql(
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (2, 'C2', '乙公司', 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
       (3, 'C3', '丙公司', 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted,
                     created_at, updated_at)
VALUES (2, 'C2', '乙公司', 1, 0, 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
       (3, 'C3', '丙公司', 1, 0, 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
)sql");
    stock_a(8, 800);
    auto sale_to = [&](std::int64_t customer, std::int64_t price) {
        DocInput in = customer_sale(price);
        in.partner_id = customer;
        return in;
    };
    // 80000 + 15000 + 5000 = 100000: each customer is within its own limit, yet together they fill
    // one limit exactly. The sales come before the merge so that none is refused.
    approved(sale_to(1, 80000));
    approved(sale_to(2, 15000));
    approved(sale_to(3, 5000));
    // The merges form a chain, 3 into 2 and 2 into 1, so the group is found only by following more
    // than one step.
    sql_write(mdb.db(), "UPDATE partner SET merged_into = 2 WHERE id = 3; UPDATE partner SET merged_into = 1 WHERE id = 2;");

    engine.set_credit_limit_mode("reject");
    const std::string before = written();
    // Every member sees the group's whole debt, while the message names the customer the sale is
    // for.
    for (const auto& [customer, name] : {std::pair{1, "甲公司"}, std::pair{2, "乙公司"}, std::pair{3, "丙公司"}}) {
        EXPECT_EQ(app_error_of([&] { approved(sale_to(customer, 1)); }),
                  std::string("CREDIT_LIMIT_EXCEEDED 超出客户信用额度：客户 ") + name +
                      " 信用额度 1000.00，已占用 1000.00，本次 0.01，超出 0.01")
            << name;
    }
    EXPECT_EQ(written(), before);

    engine.set_credit_limit_mode("warn");
    // The confirmed cent is posted to 丙公司 and counts in its own debt once the merge is undone.
    const auto confirmed = engine.save_and_approve(sale_to(3, 1), true);
    EXPECT_EQ(rows("SELECT entity_id, detail FROM audit_log WHERE action = 'credit_over_limit'"),
              std::vector<std::string>{std::to_string(confirmed.id) +
                                       "|客户 丙公司 信用额度 1000.00，已占用 1000.00，本次 0.01，超出 0.01"});

    // Undone, each customer owes its own against its own limit again.
    sql_write(mdb.db(), "UPDATE partner SET merged_into = 0 WHERE id IN (2, 3);");
    engine.set_credit_limit_mode("reject");
    // Each sale fills its customer's limit to the cent: 80000 + 20000, 15000 + 85000, and 5000 + 1
    // + 94999. Any debt still shared would refuse them.
    approved(sale_to(1, 20000));
    approved(sale_to(2, 85000));
    approved(sale_to(3, 94999));
    EXPECT_EQ(app_error_of([&] { approved(sale_to(3, 1)); }),
              "CREDIT_LIMIT_EXCEEDED 超出客户信用额度：客户 丙公司 信用额度 1000.00，已占用 1000.00，本次 0.01，超出 0.01");
}

TEST_F(ApprovalEntries, ARepeatedRequestIdAnswersTheApprovedDocumentButRefusesADraft) {
    stock_a(5, 500);
    DocInput in = customer_sale(100);
    in.request_id = "r-done";
    const auto first = approved(in);
    const std::string before = written();
    // The repeat answers with the stored document's id, number and version and books nothing a
    // second time.
    const auto again = approved(in);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.doc_no, first.doc_no);
    EXPECT_EQ(again.version, 1);
    EXPECT_EQ(written(), before);

    DocInput draft_input = customer_sale(100);
    draft_input.request_id = "r-9";
    const auto draft = engine.save_draft(draft_input);
    const std::string with_draft = written();
    // The id belongs to a document that is still a draft, so answering with it would pass off an
    // unapproved document as approved. The error names its number and the draft stays as it was.
    EXPECT_EQ(app_error_of([&] { approved(draft_input); }),
              "DUPLICATE_REQUEST 该请求已保存为 " + draft.doc_no + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交");
    EXPECT_EQ(written(), with_draft);
}

}  // namespace
}  // namespace vantri::test
