// Converting orders into approved issues and receipts and closing them, on a real
// database: partial and full conversion, what the new document takes from the order and
// what it does not, every refusal leaving the order as it was, closing, and the
// quantities that reversing a converted document gives back.
#include "approval_fixture.h"

#include "core/text/time_text.h"

namespace vantri::test {
namespace {

// Adds orders and conversion requests to the approval fixture. The tests follow a line's
// converted_qty, which rises with each conversion and falls on reversal, and the order status that
// changes with it.
class OrderConversion : public ApprovalTest {
protected:
    // A confirmed sales order of 10 units of A at 200 to 甲公司, with an explicit tax
    // setting that a conversion carries over.
    DocumentEngine::Created sales_order() {
        DocInput in = one_line("SAL_ORDER", 10, 200);
        in.partner_id = seed.customer;
        in.remark = "加急";
        // The order's 6% differs from the item's own rate, so a conversion that read the rate from
        // the item again would show up.
        in.lines[0].tax_rate_bp = 600;
        in.lines[0].price_includes_tax = true;
        return approved(in);
    }
    std::int64_t first_line(std::int64_t doc_id) {
        return scalar("SELECT id FROM doc_line WHERE doc_id = " + std::to_string(doc_id) + " ORDER BY line_no");
    }
    // The quantity is in ten-thousandths of a unit, unlike the whole units one_line takes. A price
    // of -1 keeps the order's price, since 0 is a valid price to ask for. The warehouse is left
    // unset, which means the order's own.
    static OrderConvertInput ask(std::int64_t line_id, std::int64_t qty, std::int64_t price = -1) {
        OrderConvertInput in;
        in.doc_date = "2025-03-07";
        in.lines.push_back({line_id, qty, price});
        return in;
    }
    // "order_status converted_qty version" of an order with one line.
    std::string progress(std::int64_t order_id) {
        return text("SELECT h.order_status || ' ' || l.converted_qty || ' ' || h.version FROM doc_header h JOIN doc_line "
                    "l ON l.doc_id = h.id WHERE h.id = " + std::to_string(order_id));
    }
};

TEST_F(OrderConversion, PartOfAnOrderBecomesAnApprovedIssueAndTheRestCompletesIt) {
    // 20 units worth 2000 make the average cost 100 a unit, half the sales price, so cost and
    // revenue cannot be mistaken for each other below.
    stock_a(20, 2000);
    const auto order = sales_order();
    EXPECT_EQ(text("SELECT status || ' ' || order_status FROM doc_header WHERE id = " + std::to_string(order.id)),
              "APPROVED CONFIRMED");
    // Confirming an order moves no stock and creates no receivable. Both arise when it is
    // converted.
    EXPECT_TRUE(ledger_of(order.id).empty());
    EXPECT_TRUE(entry_of(order.id).empty());
    const std::int64_t line_id = first_line(order.id);

    const auto part = engine.convert_order(order.id, ask(line_id, 4 * kUnit));
    EXPECT_EQ(part.out_doc_no, "XSCK20250307-0001");
    EXPECT_EQ(part.order_status, "CONFIRMED");
    // The version stays at 1 from the approval: converting changes the order's progress but does
    // not count as an edit.
    EXPECT_EQ(progress(order.id), "CONFIRMED 40000 1");
    const std::string out = std::to_string(part.out_doc_id);
    // The issue is created already approved, with both timestamps equal. It takes customer,
    // warehouse and remark from the order, while its request id is empty and its version starts at
    // 0.
    EXPECT_EQ(rows("SELECT doc_type, status, version, request_id, warehouse_id, customer_id, customer, remark, "
                   "total_amount_cents, approved_at = created_at FROM doc_header WHERE id = " + out),
              std::vector<std::string>{"SAL_OUT|APPROVED|0||1|1|甲公司|加急|800|1"});
    // The link to the order line is what lets a later reversal find the quantity to give back.
    EXPECT_EQ(rows("SELECT source_order_line_id = " + std::to_string(line_id) +
                   ", qty, price_cents, tax_rate_bp, price_includes_tax FROM doc_line WHERE doc_id = " + out),
              std::vector<std::string>{"1|40000|200|600|1"});
    // Stock falls by the cost, 4 / 20 of 2000 = 400, while the receivable below is the sales
    // amount, 4 * 200 = 800.
    EXPECT_EQ(ledger_of(part.out_doc_id), std::vector<std::string>{"SAL_OUT|1|-40000|-400"});
    EXPECT_EQ(entry_of(part.out_doc_id), std::vector<std::string>{"1|800|OPEN|1|P:1"});
    // The filter would also return an approval record for the issue. There is none: the conversion
    // is logged once, against the order.
    EXPECT_EQ(rows("SELECT action, entity_id = " + std::to_string(order.id) + ", detail FROM audit_log WHERE action "
                   "<> 'approve' OR entity_id = " + out),
              std::vector<std::string>{"convert_order|1|{\"out_doc_id\":" + out +
                                       ",\"out_doc_no\":\"XSCK20250307-0001\",\"qty\":\"4\"}"});

    const std::string before = written();
    // 6 units remain, so 60'001 is over by the smallest possible step.
    EXPECT_EQ(app_error_of([&] { engine.convert_order(order.id, ask(line_id, 60'001)); }),
              "ORDER_QTY_EXCEEDED 下推数量超过订单剩余数量：6.0001 > 6");
    EXPECT_EQ(written(), before);

    const auto rest = engine.convert_order(order.id, ask(line_id, 6 * kUnit));
    EXPECT_EQ(rest.order_status, "CONVERTED");
    EXPECT_EQ(progress(order.id), "CONVERTED 100000 1");
    // The status is checked before the quantity, so even the smallest request reports a fully
    // converted order and not an exceeded quantity.
    EXPECT_EQ(app_error_of([&] { engine.convert_order(order.id, ask(line_id, 1)); }), "INVALID_STATUS 订单已全部下推");
    EXPECT_EQ(app_error_of([&] { engine.close_order(order.id); }), "INVALID_STATUS 订单已全部转出，无需关闭");
}

TEST_F(OrderConversion, ARefusedConversionLeavesTheOrderAndTheStockAsTheyWere) {
    stock_a(3, 300);
    const auto order = sales_order();
    const std::int64_t line_id = first_line(order.id);
    // This sale takes one of the three units, leaving the 2 that the stock refusal reports. The
    // confirmed order for 10 reserves nothing.
    const auto issue = approved(sale(1, 1));
    DocInput draft_in = one_line("SAL_ORDER", 1, 1);
    draft_in.partner_id = seed.customer;
    const auto draft = engine.save_draft(draft_in);

    // Together the two entries ask for 4 of 10 units, so only the repeated line can be the reason
    // for refusal.
    OrderConvertInput twice = ask(line_id, 2 * kUnit);
    twice.lines.push_back({line_id, 2 * kUnit, -1});
    OrderConvertInput none = ask(line_id, kUnit);
    none.lines.clear();
    struct Case {
        std::int64_t order_id;
        OrderConvertInput in;
        std::string error;
    };
    const Case cases[] = {
        {order.id, none, "INVALID_INPUT 请选择要下推的订单行"},
        {424242, ask(line_id, kUnit), "NOT_FOUND 订单不存在"},
        {issue.id, ask(line_id, kUnit), "INVALID_INPUT 该单据不是订单"},
        {draft.id, ask(line_id, kUnit), "INVALID_STATUS 只有已确认的订单可以下推"},
        {order.id, ask(777, kUnit), "INVALID_INPUT 订单行不存在：777"},
        {order.id, ask(line_id, 0), "INVALID_INPUT 下推数量必须大于 0"},
        {order.id, twice, "INVALID_INPUT 同一订单行不能重复提交"},
        {order.id, ask(line_id, 3 * kUnit), "STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 2，需出库 3"},
    };
    // The last case asks for 3 units, within the order but above the stock of 2. It fails on the
    // stock check, and the snapshot shows that no issue or converted quantity remains from the
    // attempt.
    const std::string before = written();
    for (const Case& c : cases) {
        EXPECT_EQ(app_error_of([&] { engine.convert_order(c.order_id, c.in); }), c.error);
        EXPECT_EQ(written(), before) << c.error;
    }
    EXPECT_EQ(progress(order.id), "CONFIRMED 0 1");

    // The customer is checked again at conversion, so disabling one after the order was confirmed
    // stops further issues.
    sql_write(mdb.db(), "UPDATE customer SET status = 0 WHERE id = 1;");
    EXPECT_EQ(app_error_of([&] { engine.convert_order(order.id, ask(line_id, kUnit)); }),
              "NOT_FOUND 客户不存在或已停用");
    EXPECT_EQ(written(), before);
}

TEST_F(OrderConversion, TheRequestChoosesPriceWarehouseAndDateAndAPurchaseOrderBecomesAReceipt) {
    stock_a(3, 300);
    const auto order = sales_order();
    const std::int64_t line_id = first_line(order.id);
    // A price of 0 is taken as given and does not fall back to the order's 200. The cleared date
    // becomes today's.
    OrderConvertInput free = ask(line_id, kUnit, 0);
    free.doc_date.clear();
    const auto given = engine.convert_order(order.id, free);
    EXPECT_EQ(rows("SELECT h.doc_date = '" + today_text() + "', l.price_cents, h.total_amount_cents FROM doc_header h "
                   "JOIN doc_line l ON l.doc_id = h.id WHERE h.id = " + std::to_string(given.out_doc_id)),
              std::vector<std::string>{"1|0|0"});
    // Goods given away still leave stock at cost: 1 of 3 units worth 300 is 100.
    EXPECT_EQ(ledger_of(given.out_doc_id), std::vector<std::string>{"SAL_OUT|1|-10000|-100"});

    DocInput purchase_order = one_line("PUR_ORDER", 5, 120);
    purchase_order.partner_id = seed.supplier;
    const auto po = approved(purchase_order);
    OrderConvertInput to_w2 = ask(first_line(po.id), 2 * kUnit);
    // The request's warehouse replaces the order's, and the ledger row below books the receipt
    // there at 2 * 120 = 240.
    to_w2.warehouse_id = seed.w2;
    const auto receipt = engine.convert_order(po.id, to_w2);
    EXPECT_EQ(receipt.out_doc_no, "CGRK20250307-0002");  // after the stock's receipt
    EXPECT_EQ(rows("SELECT doc_type, warehouse_id, partner_id FROM doc_header WHERE id = " +
                   std::to_string(receipt.out_doc_id)),
              std::vector<std::string>{"PUR_IN|2|1"});
    EXPECT_EQ(ledger_of(receipt.out_doc_id), std::vector<std::string>{"PUR_IN|2|20000|240"});
    // Only the first 13 characters are compared: the payable's direction, amount, status and
    // partner id.
    EXPECT_EQ(entry_of(receipt.out_doc_id).at(0).substr(0, 13), "-1|240|OPEN|1");
}

TEST_F(OrderConversion, ClosingIsForConfirmedOrdersOnlyAndHappensOnce) {
    const auto order = sales_order();
    DocInput po_in = one_line("PUR_ORDER", 5, 120);
    po_in.partner_id = seed.supplier;
    const auto po = approved(po_in);
    const auto receipt = approved(purchase({line(1, kUnit, 100)}));
    DocInput draft_in = one_line("SAL_ORDER", 1, 1);
    draft_in.partner_id = seed.customer;
    const auto draft = engine.save_draft(draft_in);

    const std::string before = written();
    // The refusals cover an unknown id, a document that is no order and an order not yet
    // confirmed.
    EXPECT_EQ(app_error_of([&] { engine.close_order(424242); }), "NOT_FOUND 订单不存在");
    EXPECT_EQ(app_error_of([&] { engine.close_order(receipt.id); }), "INVALID_INPUT 该单据不是销售订单");
    EXPECT_EQ(app_error_of([&] { engine.close_order(draft.id); }), "INVALID_STATUS 只有已确认的订单可以关闭");
    EXPECT_EQ(written(), before);

    engine.close_order(order.id);
    // Closing a closed order passes without an error and writes nothing, so the audit log below
    // has one row per order.
    engine.close_order(order.id);
    engine.close_order(po.id);
    EXPECT_EQ(progress(order.id), "CLOSED 0 1");
    EXPECT_EQ(progress(po.id), "CLOSED 0 1");
    EXPECT_EQ(rows("SELECT entity_no FROM audit_log WHERE action = 'close_order' ORDER BY id"),
              (std::vector<std::string>{"XSDD20250307-0001", "CGDD20250307-0001"}));
    EXPECT_EQ(app_error_of([&] { engine.convert_order(order.id, ask(first_line(order.id), 1)); }),
              "INVALID_STATUS 订单已关闭，不能再下推");
}

TEST_F(OrderConversion, ReversingAConvertedIssueGivesItsQuantityBackButAClosedOrderStaysClosed) {
    stock_a(20, 2000);
    const auto order = sales_order();
    const std::int64_t line_id = first_line(order.id);
    const auto four = engine.convert_order(order.id, ask(line_id, 4 * kUnit));
    const auto six = engine.convert_order(order.id, ask(line_id, 6 * kUnit));
    EXPECT_EQ(progress(order.id), "CONVERTED 100000 1");

    // Giving back 4 of the 10 converted units leaves 60'000, so the order is no longer fully
    // converted and returns to CONFIRMED. That also makes it closable again.
    engine.reverse(four.out_doc_id, 0);
    EXPECT_EQ(progress(order.id), "CONFIRMED 60000 1");
    EXPECT_EQ(text("SELECT status || ' ' || version FROM doc_header WHERE id = " + std::to_string(four.out_doc_id)),
              "VOIDED 1");
    engine.close_order(order.id);
    // The quantity given back never takes a line below 0, whatever it holds.
    sql_write(mdb.db(), "UPDATE doc_line SET converted_qty = 20000 WHERE id = " + std::to_string(line_id));
    // The issue holds 6 units but the line now records only 2 as converted, so 20'000 - 60'000
    // stops at 0. The order is not reopened, because closing was a decision and not a result of
    // the quantities.
    engine.reverse(six.out_doc_id, 0);
    EXPECT_EQ(progress(order.id), "CLOSED 0 1");
    // Both issues are back at the cost they left with, 400 and 600, which restores the opening 20
    // units worth 2000.
    EXPECT_EQ(balance(1, 1), "200000/2000");
}

}  // namespace
}  // namespace vantri::test
