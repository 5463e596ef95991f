// Reversing approved documents on a real database: counter-rows for every stock kind,
// the quantity and value checks that refuse taking back what has left since, the voided
// entry, versions and statuses, and that every refusal leaves everything as it was.
#include "approval_fixture.h"

#include "core/text/time_text.h"
#include "masterdata/master_store.h"

#include <functional>

namespace vantri::test {
namespace {

class Reversal : public ApprovalTest {
protected:
    // Status and version in one string, so a check covers both: a document approved at version 1
    // reads "VOIDED 2" once reversed.
    std::string status_of(std::int64_t id) {
        return text("SELECT status || ' ' || version FROM doc_header WHERE id = " + std::to_string(id));
    }
    // A cost adjustment of item A in warehouse 1.
    static DocInput adjustment(std::int64_t cents) {
        // Quantity and price stay zero because an adjustment moves value only. The signed amount
        // and its reason sit on the line, as does the warehouse.
        DocInput in = doc("CST_ADJ", {line(1, 0, 0)});
        in.lines[0].warehouse_id = 1;
        in.lines[0].adjust_cents = cents;
        in.lines[0].adjust_reason = "调价";
        return in;
    }
};

// One more database beside the test's own, for tables whose cases each start afresh.
struct FreshWorld : Reversal {
    // Google Test leaves TestBody pure virtual, so it needs a body before the fixture can be
    // created as a plain local object. The using-declarations make the protected helpers reachable
    // from outside. No runner calls SetUp on such an object, so the fixture has to be usable once
    // constructed.
    void TestBody() override {}
    using Reversal::approved;
    using Reversal::balance;
    using Reversal::engine;
    using Reversal::ledger_of;
    using Reversal::scalar;
    using Reversal::status_of;
    using Reversal::stock_a;
};

TEST_F(Reversal, AnIssueComesBackAtItsCostWhileAReceiptWhoseStockLeftIsRefused) {
    const auto receipt = approved(purchase({line(1, 10 * kUnit, 100)}));
    // Six units sold at 500 make 3000 for the customer's entry, but they leave stock at their cost
    // of 100 each, so 4 units worth 400 remain.
    DocInput issue = sale(6, 500);
    issue.partner_id = seed.customer;
    issue.partner.clear();
    const auto sold = approved(issue);
    EXPECT_EQ(balance(1, 1), "40000/400");

    // A snapshot of what is stored, compared after the refusal to show that a failed reversal
    // leaves no partial writes.
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, 1); }),
              "REVERSE_WOULD_NEGATIVE 反审核会使结存数量为负：A001 商品A 当前结存 4，需撤回 10；请先处理后续出库");
    EXPECT_EQ(written(), before);

    // The second argument is the version the caller last saw, 1 after the approval. The calls
    // below that pass -1 leave this comparison out.
    engine.reverse(sold.id, 1);
    // The goods return at the 600 they cost, not the 3000 they sold for. The issue's own row stays
    // and the counter-row is added after it.
    EXPECT_EQ(ledger_of(sold.id), (std::vector<std::string>{"SAL_OUT|1|-60000|-600", "REVERSE|1|60000|600"}));
    // The counter-row carries the day of the reversal, not the document's date.
    EXPECT_EQ(text("SELECT substr(biz_time, 1, 10) FROM stock_ledger WHERE biz_type = 'REVERSE'"), today_text());
    EXPECT_EQ(balance(1, 1), "100000/1000");
    EXPECT_EQ(status_of(sold.id), "VOIDED 2");
    // The entry is kept with its amount and marked VOIDED, not deleted.
    EXPECT_EQ(entry_of(sold.id), std::vector<std::string>{"1|3000|VOIDED|1|P:1"});
    EXPECT_EQ(rows("SELECT action, entity_no, detail FROM audit_log WHERE action = 'reverse'"),
              std::vector<std::string>{"reverse|XSCK20250307-0001|"});

    // The stock is back, so the outdated version 0 is now the only ground for refusal.
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, 0); }), "VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    // The same reversal that was refused above now succeeds, since undoing the sale restored all
    // 10 units. Later issues have to be undone before the receipt they drew on.
    engine.reverse(receipt.id, 1);
    EXPECT_EQ(balance(1, 1), "0/0");
    EXPECT_EQ(entry_of(receipt.id).at(0).substr(0, 15), "-1|1000|VOIDED|");

    // Without a version the answer is about the status. With the outdated version 1, the next
    // calls get a conflict that also names the present status.
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, -1); }), "INVALID_STATUS 只有已审核的单据可以反审核");
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, 1); }), "VERSION_CONFLICT 单据已反审核，当前状态：已作废，请刷新后查看");
    EXPECT_EQ(app_error_of([&] { engine.approve(receipt.id, false, 1); }), "VERSION_CONFLICT 单据已反审核，当前状态：已作废，请刷新后查看");
    EXPECT_EQ(app_error_of([&] { engine.reverse(engine.save_draft(sale(1, 1)).id, -1); }),
              "INVALID_STATUS 只有已审核的单据可以反审核");
    EXPECT_EQ(app_error_of([&] { engine.reverse(424242, -1); }), "NOT_FOUND 单据不存在");
    // An order is refused whatever its version: the message points to closing it instead.
    DocInput order = one_line("SAL_ORDER", 1, 100);
    order.partner_id = seed.customer;
    const auto confirmed = approved(order);
    const std::string with_order = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(confirmed.id, -1); }), "INVALID_STATUS 订单不支持反审核，请使用关闭");
    EXPECT_EQ(written(), with_order);
}

// Each stock kind's counter-rows, on a fresh database holding 3 units of A worth 1,000.
TEST_F(Reversal, EveryStockKindIsUndoneByCounterRowsOfItsOwnTypes) {
    struct Case {
        const char* name;
        std::function<DocInput()> input;
        std::vector<std::string> approved_rows;
        std::vector<std::string> counter_rows;
    };
    // With 3 units worth 1000, one unit costs 333.33. A transfer of 1 moves 333, and counting 5
    // adds 2 units for 667; the 999 given as price plays no part. A count that equals the balance
    // writes no rows, yet its reversal still voids the document.
    const Case cases[] = {
        {"transfer",
         [] {
             DocInput in = one_line("STK_TRF", 1, 0);
             in.target_warehouse_id = 2;
             return in;
         },
         {"STK_TRF|1|-10000|-333", "STK_TRF_IN|2|10000|333"},
         {"REVERSE|1|10000|333", "STK_TRF_IN_REVERSE|2|-10000|-333"}},
        {"count surplus", [] { return one_line("STK_CNT", 5, 999); },
         {"STK_CNT_IN|1|20000|667"}, {"STK_CNT_IN_REVERSE|1|-20000|-667"}},
        {"count shortage", [] { return one_line("STK_CNT", 1, 999); },
         {"STK_CNT_OUT|1|-20000|-667"}, {"STK_CNT_OUT_REVERSE|1|20000|667"}},
        {"count equal to the balance", [] { return one_line("STK_CNT", 3, 999); }, {}, {}},
        {"cost adjustment down",
         [] { return adjustment(-500); },
         {"CST_ADJ|1|0|-500"}, {"REVERSE|1|0|500"}},
        {"other receipt", [] { return one_line("OTH_IN", 2, 150); }, {"OTH_IN|1|20000|300"},
         {"REVERSE|1|-20000|-300"}},
        {"sales return",
         [] {
             // Priced at 5000, but the returned unit enters stock at the average cost, 333.
             DocInput in = one_line("SAL_RET", 1, 5000);
             in.partner = "散客";
             return in;
         },
         {"SAL_RET|1|10000|333"}, {"REVERSE|1|-10000|-333"}},
    };
    for (const Case& c : cases) {
        // Each case needs its own database, because the expected amounts hold only for an opening
        // balance of exactly 3 units worth 1000.
        FreshWorld t;
        t.stock_a(3, 1000);
        const auto done = t.approved(c.input());
        const std::vector<std::string> written_rows = t.ledger_of(done.id);
        EXPECT_EQ(written_rows, c.approved_rows) << c.name;
        t.engine.reverse(done.id, 1);
        // The expected ledger is the approval's rows followed by the counter-rows: a reversal adds
        // to the ledger and does not alter what is there.
        std::vector<std::string> all = c.approved_rows;
        all.insert(all.end(), c.counter_rows.begin(), c.counter_rows.end());
        EXPECT_EQ(t.ledger_of(done.id), all) << c.name;
        // The balance must return to the exact cent. Counter-rows negate the amounts that were
        // written, so the 333 moved by the transfer joins the remaining 667 to make 1000 again.
        EXPECT_EQ(t.balance(1, 1), "30000/1000") << c.name;
        // Only the transfer touches warehouse 2. COALESCE covers the other cases, where a sum over
        // no rows would be NULL.
        EXPECT_EQ(t.scalar("SELECT COALESCE(SUM(qty), 0) + COALESCE(SUM(amount_cents), 0) FROM stock_balance WHERE "
                           "warehouse_id = 2"),
                  0)
            << c.name;
        EXPECT_EQ(t.status_of(done.id), "VOIDED 2") << c.name;
    }
}

TEST_F(Reversal, ValueThatHasLeftTheStockCannotBeTakenBack) {
    stock_a(3, 1000);
    // Raises the 3 units from 1000 to 1500, all of which the next sale takes out. The adjustment
    // moved no quantity, so only the value check can stop its reversal: 0 less 500 would be
    // negative.
    const auto raised = approved(adjustment(500));
    approved(sale(3, 1));  // takes the whole 1,500
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(raised.id, -1); }),
              "REVERSE_WOULD_NEGATIVE 反审核会使结存金额为负，请先处理后续出库或成本调整");
    EXPECT_EQ(written(), before);

    // A receipt whose value was lowered since cannot take its amount back while other goods
    // stay; once it takes the last goods, the pair is left at nothing and what the receipt
    // brought beyond the value is its counter-row's cost difference.
    const auto receipt = approved(purchase({line(1, 10 * kUnit, 100)}));
    approved(adjustment(-200));
    // Stock is now 12 units worth 1000 - 200 + 2 = 802. Taking back the receipt's 1000 would
    // exceed that while 2 units stay behind.
    const auto more = approved(purchase({line(1, 2 * kUnit, 1)}));
    const std::string with_receipt = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, -1); }),
              "STOCK_WOULD_NEGATIVE 结存金额不足：A001 商品A 结存 12，金额 8.02 元，本次要减少 10.00 元，超过结存金额，"
              "剩下的 2 将没有成本。请先用成本调整单调增结存金额后再反审核");
    EXPECT_EQ(written(), with_receipt);
    // Order matters: with these 2 units gone, the receipt's 10 are the last goods, worth 800, and
    // its reversal can go through.
    engine.reverse(more.id, -1);
    engine.reverse(receipt.id, -1);
    // The counter-row takes only the 800 that is there and records the other 200 as cost
    // difference. Together they match the 1000 the receipt brought in.
    EXPECT_EQ(rows("SELECT biz_type, qty, amount_cents, cost_diff_cents FROM stock_ledger WHERE doc_id = " +
                   std::to_string(receipt.id) + " ORDER BY id"),
              (std::vector<std::string>{"PUR_IN|100000|1000|0", "REVERSE|-100000|-800|-200"}));
    EXPECT_EQ(balance(1, 1), "0/0");
}

TEST_F(Reversal, TheQuantityCheckHoldsEvenWhenNegativeStockIsAllowed) {
    set("allow_negative_stock", "1");
    const auto receipt = approved(purchase({line(1, 5 * kUnit, 100)}));
    // Leaves 1 of 5 units. The setting does not loosen the reversal's own check, which still needs
    // all 5.
    approved(sale(4, 1));
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(receipt.id, -1); }),
              "REVERSE_WOULD_NEGATIVE 反审核会使结存数量为负：A001 商品A 当前结存 1，需撤回 5；请先处理后续出库");
    EXPECT_EQ(written(), before);
}

TEST_F(Reversal, ASettledEntryBlocksTheReversalUntilTheSettlementIsUndone) {
    stock_a(3, 300);
    const auto sold = approved(customer_sale(1000));
    // A settlement of 400 out of 1000 is written directly into the entry, so the test depends on
    // the entry's state alone.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET settled_cents = 400, status = 'PARTIAL' WHERE doc_id = " +
                            std::to_string(sold.id));
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.reverse(sold.id, -1); }),
              "ENTRY_SETTLED 该单据已有核销记录，请先撤销核销再反审核");
    EXPECT_EQ(written(), before);
    // Puts the entry back as it was before the settlement, after which the same reversal is
    // accepted.
    sql_write(mdb.db(), "UPDATE ar_ap_entry SET settled_cents = 0, status = 'OPEN' WHERE doc_id = " +
                            std::to_string(sold.id));
    engine.reverse(sold.id, -1);
    EXPECT_EQ(entry_of(sold.id).at(0).substr(0, 14), "1|1000|VOIDED|");
    // The voided entry still carries its 1000, so sums of what is owed must select by status. Here
    // nothing is left open.
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(amount_cents - settled_cents), 0) FROM ar_ap_entry WHERE direction = 1 "
                     "AND status IN ('OPEN', 'PARTIAL')"),
              0);
}

// Goods sold from a warehouse or of an item deleted since would come back where no page
// shows or moves them: the reversal is refused, naming the record and the way on.
TEST_F(Reversal, AReversalThatWouldPutGoodsOnADeletedWarehouseOrItemIsRefused) {
    const auto in_w2 = [&](DocInput in) {
        in.warehouse_id = seed.w2;
        return in;
    };
    approved(in_w2(purchase({line(seed.item_a, 2 * kUnit, 100)})));
    const auto from_w2 = approved(in_w2(sale(1, 500)));
    // Sells the second of the two units, so W2 is empty when it is deleted. Item B likewise has
    // its single unit sold.
    approved(in_w2(sale(1, 500)));
    approved(purchase({line(seed.item_b, kUnit, 300)}));
    DocInput of_b = sale(1, 500);
    of_b.lines[0].item_id = seed.item_b;
    const auto b_sold = approved(of_b);
    // Deleted only after the documents are approved, so the sales refer to records that existed at
    // the time.
    mdb.db().write([&](sqlite3* c) {
        remove_audited(c, "warehouse", seed.w2);
        remove_audited(c, "item", seed.item_b);
    });
    // Each case has one deleted record: the W2 sale is of item A, which still exists, and the sale
    // of B was not made from W2. The refusals therefore name the warehouse in one case and the
    // item in the other.
    struct Case {
        std::int64_t doc_id;
        std::string refusal;
    } const cases[] = {
        {from_w2.id, "REVERSE_ONTO_DELETED 仓库「W2 二号仓」已删除，反审核会把库存放回该仓库，之后无法查看或移动；"
                     "该单据不能反审核。如货物已退回，请录入销售退货单收进在用的仓库"},
        {b_sold.id, "REVERSE_ONTO_DELETED 商品「B001 商品B」已删除，反审核会把库存放回该商品档案，之后无法查看或移动；"
                    "该单据不能反审核。如货物已退回，请新建商品档案后录入其他入库"},
    };
    for (const Case& c : cases) {
        const std::string before = written();
        // Version 1 is current for both sales, so the refusal comes from the deleted record.
        EXPECT_EQ(app_error_of([&] { engine.reverse(c.doc_id, 1); }), c.refusal);
        EXPECT_EQ(written(), before);
    }
    EXPECT_EQ(balance(seed.w2, seed.item_a), "0/0");
}

}  // namespace
}  // namespace vantri::test
