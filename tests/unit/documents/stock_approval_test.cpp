// Approval's stock moves on a real database: moving-average cost of receipts and issues,
// shortages, negative stock, transfers, counts, cost adjustments, the cost basis, the
// overflow guards, and that a refusal anywhere leaves nothing behind.
#include "approval_fixture.h"

#include <limits>

namespace vantri::test {
namespace {

using StockApproval = ApprovalTest;

TEST_F(StockApproval, ReceiptsAddTheirAmountAndIssuesTakeTheRoundedAverageShare) {
    const auto receipt = approved(purchase({line(1, 2 * kUnit, 300), line(1, kUnit, 401)}));
    EXPECT_EQ(receipt.version, 1);
    EXPECT_EQ(ledger_of(receipt.id), (std::vector<std::string>{"PUR_IN|1|20000|600", "PUR_IN|1|10000|401"}));
    EXPECT_EQ(balance(1, 1), "30000/1001");

    const std::vector<std::string> after{"20000/667", "10000/333", "0/0"};
    const std::vector<std::string> moves{"SAL_OUT|1|-10000|-334", "SAL_OUT|1|-10000|-334", "SAL_OUT|1|-10000|-333"};
    for (std::size_t i = 0; i < after.size(); ++i) {
        const auto issue = approved(sale(1, 500));
        EXPECT_EQ(ledger_of(issue.id), std::vector<std::string>{moves[i]}) << i;
        EXPECT_EQ(balance(1, 1), after[i]) << i;
    }
}

TEST_F(StockApproval, IssuingTheLastUnitsTakesExactlyTheRestOfTheValue) {
    stock_a(4, 1000);
    EXPECT_EQ(ledger_of(approved(sale(3, 1)).id), std::vector<std::string>{"SAL_OUT|1|-30000|-750"});
    EXPECT_EQ(ledger_of(approved(sale(1, 1)).id), std::vector<std::string>{"SAL_OUT|1|-10000|-250"});
    EXPECT_EQ(balance(1, 1), "0/0");
}

TEST_F(StockApproval, AShortageIsRefusedWithNothingWrittenAndNoNumberDrawn) {
    stock_a(3, 300);
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { approved(sale(5, 1)); }), "STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 3，需出库 5");
    const auto draft = engine.save_draft(sale(5, 1));
    const std::string with_draft = written();
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }),
              "STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 3，需出库 5");
    EXPECT_EQ(written(), with_draft);
    EXPECT_NE(before, with_draft);
    EXPECT_EQ(approved(sale(1, 1)).doc_no, "XSCK20250307-0002");
}

TEST_F(StockApproval, WhenALaterLineFailsNoLineOfTheDocumentMoves) {
    stock_a(3, 300);
    DocInput two = sale(1, 1);
    two.lines.push_back(line(2, kUnit, 1));  // B has no stock
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { approved(two); }), "STOCK_INSUFFICIENT 库存不足：B001 商品B 可用 0，需出库 1");
    EXPECT_EQ(written(), before);
    EXPECT_EQ(balance(1, 1), "30000/300");
}

TEST_F(StockApproval, NegativeStockTakesTheWholeValueAndAnIssuePastZeroCostsNothing) {
    set("allow_negative_stock", "1");
    stock_a(3, 300);
    EXPECT_EQ(ledger_of(approved(sale(5, 1)).id), std::vector<std::string>{"SAL_OUT|1|-50000|-300"});
    EXPECT_EQ(balance(1, 1), "-20000/0");
    EXPECT_EQ(ledger_of(approved(sale(1, 1)).id), std::vector<std::string>{"SAL_OUT|1|-10000|0"});
    EXPECT_EQ(ledger_of(approved(one_line("OTH_OUT", 1, 0)).id), std::vector<std::string>{"OTH_OUT|1|-10000|0"});
    EXPECT_EQ(balance(1, 1), "-40000/0");

    // The receipt covers the 4 issued past zero: their share of it is cost of goods.
    const auto receipt = approved(purchase({line(1, 10 * kUnit, 100)}));
    EXPECT_EQ(ledger_of(receipt.id), std::vector<std::string>{"PUR_IN|1|100000|600"});
    EXPECT_EQ(text("SELECT cost_diff_cents FROM stock_ledger WHERE doc_id = " + std::to_string(receipt.id)), "400");
    EXPECT_EQ(balance(1, 1), "60000/600");
}

// Stock on hand worth less than a cent a unit, as an earlier version's write-down could
// leave it: an issue whose share rounds to nothing is booked at nothing, and the whole
// remaining quantity takes the whole remaining value.
TEST_F(StockApproval, AnIssueWhoseAverageShareRoundsToNothingIsBookedAtNothing) {
    stock_a(3, 300);
    approved(purchase({line(seed.item_b, 2 * kUnit, 100)}));
    DocInput issue = doc("OTH_OUT", {line(seed.item_b, kUnit, 0), line(seed.item_a, kUnit, 0)});
    const auto draft = engine.save_draft(issue);
    sql_write(mdb.db(), "UPDATE stock_balance SET amount_cents = 1 WHERE warehouse_id = 1 AND item_id = 1;");
    engine.approve(draft.id, false, 0);
    EXPECT_EQ(ledger_of(draft.id), (std::vector<std::string>{"OTH_OUT|1|-10000|-100", "OTH_OUT|1|-10000|0"}));
    EXPECT_EQ(balance(1, 1), "20000/1");

    issue.lines[1].qty = 2 * kUnit;
    EXPECT_EQ(ledger_of(approved(issue).id),
              (std::vector<std::string>{"OTH_OUT|1|-10000|-100", "OTH_OUT|1|-20000|-1"}));
    EXPECT_EQ(balance(1, 1), "0/0");
}

// A write-down may not leave stock on hand worth less than a cent a unit: every later
// issue, transfer or count shortage of it would leave at nothing.
TEST_F(StockApproval, ACostAdjustmentLeavingLessThanACentAUnitIsRefusedSayingWhy) {
    stock_a(3, 300);
    approved(purchase({line(seed.item_b, 5'000, 100)}));  // half a unit of B worth 50
    struct Case {
        std::int64_t item;
        std::int64_t adjust;
        std::string refusal;  // empty: booked
    };
    const Case cases[] = {
        {1, -300,
         "INVALID_INPUT 第 1 行 A001 商品A 调整后结存 3 的金额为 0.00 元，不足每单位 0.01 元，之后出库、调拨或盘亏都将没有成本；"
         "调整后金额至少应为 0.03 元"},
        {1, -298,
         "INVALID_INPUT 第 1 行 A001 商品A 调整后结存 3 的金额为 0.02 元，不足每单位 0.01 元，之后出库、调拨或盘亏都将没有成本；"
         "调整后金额至少应为 0.03 元"},
        {2, -50,
         "INVALID_INPUT 第 1 行 B001 商品B 调整后结存 0.5 的金额为 0.00 元，不足每单位 0.01 元，之后出库、调拨或盘亏都将没有成本；"
         "调整后金额至少应为 0.01 元"},
        {1, -297, ""},
        {2, -49, ""},
    };
    for (const Case& c : cases) {
        DocInput lowered = cost_adjustment(1);
        lowered.lines[0].item_id = c.item;
        lowered.lines[0].adjust_cents = c.adjust;
        if (c.refusal.empty()) {
            EXPECT_EQ(ledger_of(approved(lowered).id).size(), 1u) << c.adjust;
            continue;
        }
        const std::string before = written();
        EXPECT_EQ(app_error_of([&] { approved(lowered); }), c.refusal);
        EXPECT_EQ(written(), before);
        const auto draft = engine.save_draft(lowered);
        const std::string with_draft = written();
        EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }), c.refusal);
        EXPECT_EQ(written(), with_draft);
    }
    EXPECT_EQ(balance(1, 1), "30000/3");
    EXPECT_EQ(balance(1, 2), "5000/1");
    // What is left still leaves, a unit at a time.
    EXPECT_EQ(ledger_of(approved(sale(1, 100)).id), std::vector<std::string>{"SAL_OUT|1|-10000|-1"});
}

TEST_F(StockApproval, ATransferMovesTheAverageValueAndNeverDrivesTheSourceBelowZero) {
    stock_a(3, 1000);
    DocInput transfer = one_line("STK_TRF", 1, 0);
    transfer.target_warehouse_id = seed.w2;
    EXPECT_EQ(ledger_of(approved(transfer).id),
              (std::vector<std::string>{"STK_TRF|1|-10000|-333", "STK_TRF_IN|2|10000|333"}));
    EXPECT_EQ(balance(1, 1), "20000/667");
    EXPECT_EQ(balance(2, 1), "10000/333");

    set("allow_negative_stock", "1");
    transfer.lines[0].qty = 3 * kUnit;
    EXPECT_EQ(app_error_of([&] { approved(transfer); }), "STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 2，需出库 3");
}

TEST_F(StockApproval, ACountMovesTheDifferenceValuedAtTheAverageCappedAtTheBalance) {
    struct Case {
        std::int64_t counted;
        std::vector<std::string> rows;
        std::string after;
    };
    const Case cases[] = {
        {12, {"STK_CNT_IN|1|20000|200"}, "120000/1200"},
        {7, {"STK_CNT_OUT|1|-30000|-300"}, "70000/700"},
        {30, {"STK_CNT_IN|1|200000|1000"}, "300000/2000"},
        {10, {}, "100000/1000"},
    };
    for (const Case& c : cases) {
        MigratedDb fresh;
        seed_document_world(fresh.db());
        DocumentEngine e{fresh.db(), "warn"};
        DocLineInput l = line(1, 10 * kUnit, 100);
        DocInput in = purchase({l});
        e.save_and_approve(in, false);
        const auto count = e.save_and_approve(one_line("STK_CNT", c.counted, 999), false);
        EXPECT_EQ(sql_rows(fresh.db(), "SELECT biz_type, warehouse_id, qty, amount_cents FROM stock_ledger WHERE doc_id = " +
                                           std::to_string(count.id)),
                  c.rows)
            << c.counted;
        EXPECT_EQ(fresh.query_text("SELECT qty || '/' || amount_cents FROM stock_balance"), c.after) << c.counted;
    }
    // On an empty pair a surplus is valued at the line's price.
    EXPECT_EQ(ledger_of(approved(one_line("STK_CNT", 5, 120)).id), std::vector<std::string>{"STK_CNT_IN|1|50000|600"});
}

TEST_F(StockApproval, ACostAdjustmentChangesOnlyTheValueOfItsLinesWarehouse) {
    DocInput on_empty = cost_adjustment(seed.w2);
    EXPECT_EQ(app_error_of([&] { approved(on_empty); }), "INVALID_INPUT 零库存不能有结存金额，请用盘点单处理");

    sql_write(mdb.db(), "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) "
                        "VALUES (2, 1, 0, 300, '2025-01-01 00:00:00');");
    DocInput clear = cost_adjustment(seed.w2);
    clear.lines[0].adjust_cents = -300;
    const auto cleared = approved(clear);
    EXPECT_EQ(ledger_of(cleared.id), std::vector<std::string>{"CST_ADJ|2|0|-300"});
    EXPECT_EQ(balance(2, 1), "0/0");
    EXPECT_EQ(text("SELECT warehouse_id FROM doc_header WHERE id = " + std::to_string(cleared.id)), "2");

    stock_a(5, 1000);
    DocInput too_much = cost_adjustment(1);
    too_much.lines[0].adjust_cents = -1200;
    EXPECT_EQ(app_error_of([&] { approved(too_much); }), "INVALID_INPUT 调整后结存金额不能为负");
    too_much.lines[0].adjust_cents = 250;
    approved(too_much);
    EXPECT_EQ(balance(1, 1), "50000/1250");
}

TEST_F(StockApproval, APurchaseReturnLeavesAtItsOwnAmountAndCannotExceedTheStockValue) {
    stock_a(8, 800);
    DocInput ret = one_line("PUR_RET", 1, 5000);
    ret.partner_id = seed.supplier;
    EXPECT_EQ(app_error_of([&] { approved(ret); }),
              "STOCK_WOULD_NEGATIVE 结存金额不足：第 1 行 A001 商品A 结存 8，金额 8.00 元，本次要减少 50.00 元，超过结存金额，"
              "剩下的 7 将没有成本。请把本行金额改为不超过 8.00 元，或先用成本调整单调增结存金额");
    ret.lines[0].price_cents = 150;
    EXPECT_EQ(ledger_of(approved(ret).id), std::vector<std::string>{"PUR_RET|1|-10000|-150"});
    EXPECT_EQ(balance(1, 1), "70000/650");
}

TEST_F(StockApproval, UnderTheNetBasisAReceiptAddsTheLineWithoutTax) {
    DocLineInput with_tax = line(1, kUnit, 11300);
    with_tax.tax_rate_bp = 1300;
    with_tax.price_includes_tax = true;
    set("cost_basis", "NET");
    EXPECT_EQ(ledger_of(approved(purchase({with_tax})).id), std::vector<std::string>{"PUR_IN|1|10000|10000"});
    set("cost_basis", "net");  // only the exact word switches
    EXPECT_EQ(ledger_of(approved(purchase({with_tax})).id), std::vector<std::string>{"PUR_IN|1|10000|11300"});
}

TEST_F(StockApproval, BalancesThatWouldLeaveInt64AreRefusedAndSharesUseWideArithmetic) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    sql_write(mdb.db(), "INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) VALUES "
                        "(1, 1, 20000, 9000000000000000000, '2025-01-01 00:00:00'), "
                        "(1, 2, " + std::to_string(kMax - 5) + ", 100, '2025-01-01 00:00:00');");
    // 1 of 2 units: 10,000 × 9e18 does not fit 64 bits, the share does.
    EXPECT_EQ(ledger_of(approved(sale(1, 1)).id), std::vector<std::string>{"SAL_OUT|1|-10000|-4500000000000000000"});
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { approved(purchase({line(1, kUnit, 4'800'000'000'000'000'000)})); }),
              "INVALID_INPUT 金额超出范围");
    EXPECT_EQ(app_error_of([&] { approved(purchase({line(2, kUnit, 1)})); }), "INVALID_INPUT 数量超出范围");
    EXPECT_EQ(written(), before);
}


// A count line keeps the book quantity it was counted against; approval refuses it, naming
// every item whose stock moved since, instead of booking another user's sale or receipt
// as a count difference.
TEST_F(StockApproval, ACountWhoseStockMovedSinceItWasCountedIsRefusedNamingEachItem) {
    stock_a(10, 1000);
    approved(purchase({line(seed.item_b, 5 * kUnit, 100)}));
    const auto draft = engine.save_draft(doc("STK_CNT", {line(seed.item_a, 10 * kUnit, 0), line(seed.item_b, 5 * kUnit, 0)}));
    EXPECT_EQ(rows("SELECT book_qty FROM doc_line WHERE doc_id = " + std::to_string(draft.id) + " ORDER BY line_no"),
              (std::vector<std::string>{"100000", "50000"}));

    approved(sale(3, 100));
    approved(doc("OTH_IN", {line(seed.item_b, kUnit, 100)}));
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }),
              "STOCK_COUNT_MOVED 盘点后库存已变动，请按现账面核对实盘数后重新保存：A001 商品A 盘点时账面 10，现账面 7；"
              "B001 商品B 盘点时账面 5，现账面 6");
    EXPECT_EQ(written(), before);

    // The form filled while others sold and saved with approval in one step: the same.
    DocInput filled = one_line("STK_CNT", 10, 0);
    filled.lines[0].book_qty = 10 * kUnit;
    EXPECT_EQ(app_error_of([&] { approved(filled); }),
              "STOCK_COUNT_MOVED 盘点后库存已变动，请按现账面核对实盘数后重新保存：A001 商品A 盘点时账面 10，现账面 7");
    EXPECT_EQ(written(), before);

    // Saved again against the book now, the count books what its counter found.
    DocInput recounted = doc("STK_CNT", {line(seed.item_a, 6 * kUnit, 0), line(seed.item_b, 6 * kUnit, 0)});
    recounted.lines[0].book_qty = 7 * kUnit;
    recounted.lines[1].book_qty = 6 * kUnit;
    recounted.version = 0;
    engine.update_draft(draft.id, recounted);
    engine.approve(draft.id, false, 1);
    EXPECT_EQ(ledger_of(draft.id), std::vector<std::string>{"STK_CNT_OUT|1|-10000|-100"});
    EXPECT_EQ(balance(1, 1), "60000/600");
}

// Two lines of one item would each book counted − book against what the other left: a
// count names each item once, at every save and at approval, and books nothing otherwise.
TEST_F(StockApproval, ACountNamingOneItemOnTwoLinesIsRefusedAtSaveAndApprovalNamingBothLines) {
    stock_a(10, 1000);
    const std::string refusal = "INVALID_INPUT 第 3 行与第 1 行是同一商品 A001 商品A，请合并为一行";
    DocInput twice = doc("STK_CNT", {line(seed.item_a, 4 * kUnit, 0), line(seed.item_b, 0, 0), line(seed.item_a, 6 * kUnit, 0)});
    const std::string before = written();
    EXPECT_EQ(app_error_of([&] { engine.save_draft(twice); }), refusal);
    EXPECT_EQ(app_error_of([&] { approved(twice); }), refusal);
    twice.lines[0].book_qty = 10 * kUnit;
    twice.lines[2].book_qty = 10 * kUnit;
    EXPECT_EQ(app_error_of([&] { approved(twice); }), refusal);
    EXPECT_EQ(written(), before);

    DocInput once = doc("STK_CNT", {line(seed.item_a, 4 * kUnit, 0), line(seed.item_b, 0, 0)});
    const auto draft = engine.save_draft(once);
    twice.version = 0;
    EXPECT_EQ(app_error_of([&] { engine.update_draft(draft.id, twice); }), refusal);
    // A draft stored with the item twice (by an earlier version) is refused at approval.
    sql_write(mdb.db(), "UPDATE doc_line SET item_id = 1 WHERE line_no = 2 AND doc_id = " + std::to_string(draft.id) + ";");
    const std::string stored = written();
    EXPECT_EQ(app_error_of([&] { engine.approve(draft.id, false, 0); }),
              "INVALID_INPUT 第 2 行与第 1 行是同一商品 A001 商品A，请合并为一行");
    EXPECT_EQ(written(), stored);
    EXPECT_EQ(balance(1, 1), "100000/1000");

    // Other documents may name an item on several lines.
    EXPECT_EQ(ledger_of(approved(doc("OTH_OUT", {line(seed.item_a, kUnit, 0), line(seed.item_a, kUnit, 0)})).id).size(), 2u);
}

// Lines stored before the book quantity was kept count against the balance they meet.
TEST_F(StockApproval, ACountLineWithoutAKeptBookQuantityCountsAgainstTheBalanceAtApproval) {
    stock_a(10, 1000);
    const auto draft = engine.save_draft(one_line("STK_CNT", 10, 0));
    sql_write(mdb.db(), "UPDATE doc_line SET book_qty = NULL WHERE doc_id = " + std::to_string(draft.id) + ";");
    EXPECT_FALSE(engine.detail(draft.id).lines.at(0).book_qty.has_value());
    approved(sale(3, 100));

    engine.approve(draft.id, false, 0);
    EXPECT_EQ(ledger_of(draft.id), std::vector<std::string>{"STK_CNT_IN|1|30000|300"});
    EXPECT_EQ(balance(1, 1), "100000/1000");
}

}  // namespace
}  // namespace vantri::test
