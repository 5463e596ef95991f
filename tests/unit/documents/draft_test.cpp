// Saving, changing and deleting drafts on a real database.
#include "doc_engine_fixture.h"

#include <functional>

#include "core/money.h"

namespace vantri::test {
namespace {

using DraftTest = DocEngineTest;

// Quantities are stored in ten-thousandths of a unit and prices in cents, so 20'000 at 1234 is 2 *
// 1234 = 2468. The line names no tax rate and takes the item's 13%: 320.84, stored as 321.
TEST_F(DraftTest, SavingNumbersPerTypeAndDayAndStoresTheLinesMoney) {
    const DocumentEngine::Created first = engine.save_draft(sales_issue());
    EXPECT_EQ(first.doc_no, "XSCK20250307-0001");
    EXPECT_EQ(first.version, 0);
    EXPECT_EQ(engine.save_draft(sales_issue()).doc_no, "XSCK20250307-0002");
    DocInput other_day = sales_issue();
    other_day.doc_date = "2025-03-08";
    EXPECT_EQ(engine.save_draft(other_day).doc_no, "XSCK20250308-0001");
    // A purchase receipt may be saved as a draft without lines, and it counts under its own
    // prefix.
    EXPECT_EQ(engine.save_draft(doc("PUR_IN")).doc_no, "CGRK20250307-0001");

    // The order status stays empty because a sales issue is not an order, and the approval time
    // stays NULL while the document is a draft.
    EXPECT_EQ(rows("SELECT doc_type, status, order_status, warehouse_id, customer, total_qty, total_amount_cents, "
                   "approved_at IS NULL, created_by, version FROM doc_header WHERE id = " +
                   std::to_string(first.id)),
              std::vector<std::string>{"SAL_OUT|DRAFT||1|散客|20000|2468|1|system|0"});
    EXPECT_EQ(rows("SELECT line_no, item_id, qty, price_cents, amount_cents, tax_rate_bp, net_cents, tax_cents "
                   "FROM doc_line WHERE doc_id = " + std::to_string(first.id)),
              std::vector<std::string>{"1|1|20000|1234|2468|1300|2468|321"});
    // The audit detail gives the quantity in whole units as text, "2" and not 20000, while the
    // amount stays in cents.
    EXPECT_EQ(text("SELECT action || ' ' || entity_no || ' ' || detail FROM audit_log WHERE entity_id = " +
                   std::to_string(first.id)),
              R"(save_draft XSCK20250307-0001 {"doc_type":"SAL_OUT","qty":"2","amount_cents":2468})");
}

// The request id makes saving repeatable: a caller that sends the same input again gets the first
// id and number back, with the repeated flag set. The footprint shows one header, one line, one
// audit row and one drawn number after both calls.
TEST_F(DraftTest, ARepeatedRequestIdAnswersTheFirstDocumentAndWritesNothing) {
    DocInput in = sales_issue();
    in.request_id = "r-1";
    const DocumentEngine::Created first = engine.save_draft(in);
    const DocumentEngine::Created again = engine.save_draft(in);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.doc_no, first.doc_no);
    EXPECT_EQ(again.version, 0);
    EXPECT_TRUE(again.repeated);
    EXPECT_EQ(footprint(), "1/1/1/1");
}

TEST_F(DraftTest, EveryRefusalLeavesNoRowAuditOrNumber) {
    // One accepted draft comes first, so the footprint has rows that a faulty refusal could
    // disturb and the counter stands at 1.
    engine.save_draft(sales_issue());
    const std::string before = footprint();
    // B is measured to two decimals and A in whole pieces, so each needs its own precision case:
    // 12'550 is 1.255 and 15'000 is 1.5.
    const DocLineInput b_line = line(seed.item_b, 10'000, 100);
    // Each change puts one fault into an otherwise valid sales issue, so the expected error can
    // come only from that fault. Cases that switch the type keep the sales line unless they clear
    // it.
    struct Case {
        const char* name;
        std::function<void(DocInput&)> change;
        const char* error;
    } cases[] = {
        {"A with 1.5", [&](DocInput& in) { in.lines[0].qty = 15'000; },
         "INVALID_INPUT 数量小数位超过单位「件」的精度（0 位）"},
        {"B with 1.255", [&](DocInput& in) { in.lines = {b_line}; in.lines[0].qty = 12'550; },
         "INVALID_INPUT 数量小数位超过单位「米」的精度（2 位）"},
        {"remark of 201", [](DocInput& in) { in.remark = std::string(201, 'x'); },
         "INVALID_INPUT 单据备注最多 200 个字符"},
        {"transfer to itself", [](DocInput& in) { in.doc_type = "STK_TRF"; in.target_warehouse_id = 1; },
         "INVALID_INPUT 调出仓库与调入仓库不能相同"},
        {"transfer without target", [](DocInput& in) { in.doc_type = "STK_TRF"; },
         "INVALID_INPUT 请选择调入仓库"},
        {"other issue opening", [](DocInput& in) { in.doc_type = "OTH_OUT"; in.biz_category = "OPENING"; },
         "INVALID_INPUT 其他出库的业务类型只能是赠品、领用、报损或其他"},
        {"other receipt usage", [](DocInput& in) { in.doc_type = "OTH_IN"; in.biz_category = "USAGE"; },
         "INVALID_INPUT 其他入库的业务类型只能是赠品、期初或其他"},
        {"cost adjustment without lines", [](DocInput& in) { in.doc_type = "CST_ADJ"; in.lines.clear(); },
         "INVALID_INPUT 请至少录入一行明细"},
        {"slashed date", [](DocInput& in) { in.doc_date = "2025/03/07"; }, "INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {"no 29 February", [](DocInput& in) { in.doc_date = "2025-02-29"; }, "INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {"month 13", [](DocInput& in) { in.doc_date = "2025-13-45"; }, "INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {"letters", [](DocInput& in) { in.doc_date = "ab-cd-efgh"; }, "INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {"quote in date", [](DocInput& in) { in.doc_date = "2025-03'07"; }, "INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {"total beyond int64",
         [&](DocInput& in) {
             // Each line amounts to 9e18, which still fits in 64 bits. Only their sum of 1.8e19
             // does not, so this reaches the check on the document total.
             in.lines = {b_line, b_line};
             in.lines[0].price_cents = in.lines[1].price_cents = 9'000'000'000'000'000'000;
         },
         "INVALID_INPUT 金额超出范围"},
        {"zero quantity", [](DocInput& in) { in.lines[0].qty = 0; }, "INVALID_INPUT 数量必须大于 0"},
        {"negative price", [](DocInput& in) { in.lines[0].price_cents = -1; }, "INVALID_INPUT 单价不能为负数"},
        {"rate above 100%", [](DocInput& in) { in.lines[0].tax_rate_bp = 10'001; }, "INVALID_INPUT 税率不能超过 100%"},
        {"no item", [](DocInput& in) { in.lines[0].item_id = 0; }, "INVALID_INPUT 明细行未选择商品"},
        {"unknown item", [](DocInput& in) { in.lines[0].item_id = 99; }, "NOT_FOUND 商品不存在或已停用"},
        {"no warehouse", [](DocInput& in) { in.warehouse_id = 0; }, "INVALID_INPUT 请选择仓库"},
        {"unknown warehouse", [](DocInput& in) { in.warehouse_id = 9; }, "NOT_FOUND 仓库不存在或已停用"},
        {"unknown customer", [](DocInput& in) { in.partner_id = 9; }, "NOT_FOUND 客户不存在或已停用"},
        {"unknown supplier", [](DocInput& in) { in.doc_type = "PUR_IN"; in.partner_id = 9; },
         "NOT_FOUND 供应商不存在或已停用"},
        {"unknown salesperson", [](DocInput& in) { in.salesperson_id = 9; }, "NOT_FOUND 业务员不存在或已删除"},
        {"unknown type", [](DocInput& in) { in.doc_type = "SAL_XXX"; }, "UNKNOWN_DOC_TYPE 未知单据类型: SAL_XXX"},
    };
    // The input is built anew for each case, so one change cannot leak into the next. Comparing
    // the footprint after every refusal names the case that left something behind.
    for (const Case& c : cases) {
        DocInput in = sales_issue();
        c.change(in);
        EXPECT_EQ(app_error_of([&] { engine.save_draft(in); }), c.error) << c.name;
        EXPECT_EQ(footprint(), before) << c.name;
    }
    // The next number follows the first draft directly, so none of the refusals used one up.
    EXPECT_EQ(engine.save_draft(sales_issue()).doc_no, "XSCK20250307-0002");
}

// Each value sits exactly on its limit: 200 characters, a real leap day, two decimals for B and a
// rate of 100%. The remark uses a character of three bytes, so a limit counted in bytes would
// refuse its 600.
TEST_F(DraftTest, LimitsAcceptTheirLastAllowedValue) {
    DocInput in = sales_issue();
    std::string remark;
    for (int i = 0; i < 200; ++i) remark += "备";
    in.remark = remark;
    in.doc_date = "2024-02-29";
    in.lines.push_back(line(seed.item_b, 12'500, 100));
    in.lines[0].tax_rate_bp = 10'000;
    EXPECT_EQ(engine.save_draft(in).doc_no, "XSCK20240229-0001");

    // A count may find nothing on the shelf, so zero is a valid quantity here although a sales
    // issue refuses it. Negative counts are still refused.
    DocInput count = doc("STK_CNT", {line(seed.item_a, 0, 0)});
    EXPECT_EQ(app_error_of([&] { engine.save_draft(count); }), "");
    count.lines[0].qty = -10'000;
    EXPECT_EQ(app_error_of([&] { engine.save_draft(count); }), "INVALID_INPUT 实盘数量不能为负数");
}

// The four lines cover tax inside the price with and without rounding, an item with rate 0, and a
// rate given on the line. The fourth line's 600 replaces the item's 1300, so its 100 carries tax
// of 6.
TEST_F(DraftTest, TaxInclusivePricesSplitIntoNetAndTax) {
    DocInput in = sales_issue();
    // The third line is 1.5 units at 333, which is 499.5 and is stored as 500.
    in.lines = {line(seed.item_a, 10'000, 11'300), line(seed.item_a, 10'000, 100), line(seed.item_b, 15'000, 333),
                line(seed.item_a, 10'000, 100)};
    in.lines[0].price_includes_tax = in.lines[1].price_includes_tax = true;
    in.lines[3].tax_rate_bp = 600;
    const std::int64_t id = engine.save_draft(in).id;
    EXPECT_EQ(rows("SELECT amount_cents, tax_rate_bp, price_includes_tax, net_cents, tax_cents FROM doc_line "
                   "WHERE doc_id = " + std::to_string(id) + " ORDER BY line_no"),
              (std::vector<std::string>{"11300|1300|1|10000|1300", "100|1300|1|88|12", "500|0|0|500|0",
                                        "100|600|0|100|6"}));
    // Totals are sums of the rounded lines: net 10000 + 88 + 500 + 100 and tax 1300 + 12 + 0 + 6.
    // The total with tax is net plus tax, 12'006. Adding tax to the amount of 12'000 would count
    // the included tax twice.
    const DocDetail d = engine.detail(id);
    EXPECT_EQ(d.total_amount_cents, 12'000);
    EXPECT_EQ(d.total_net_cents, 10'688);
    EXPECT_EQ(d.total_tax_cents, 1'318);
    EXPECT_EQ(d.total_with_tax_cents, 12'006);
}

// The type decides which fields are kept. An other receipt without a category gets OTHER, a sales
// issue drops the category it was given, and a purchase receipt drops the salesperson. None of
// these is an error.
TEST_F(DraftTest, CategoriesSalespersonAndPartnersAreStoredByTheTypesRules) {
    sql_write(mdb.db(), "INSERT INTO employee (id, code, name, status, created_at, updated_at) "
                        "VALUES (7, 'E7', '张三', 0, '2025-01-01', '2025-01-01');");
    DocInput other_in = doc("OTH_IN");
    DocInput sales = sales_issue();
    sales.biz_category = "GIFT";
    sales.salesperson_id = 7;  // a disabled employee is still a salesperson
    // The partner's id overrides the typed name: the header ends up with the name on record, not
    // the walk-in name that sales_issue fills in.
    sales.partner_id = seed.customer;
    DocInput purchase = doc("PUR_IN");
    purchase.salesperson_id = 7;
    purchase.partner_id = seed.supplier;
    const std::int64_t other_id = engine.save_draft(other_in).id;
    const std::int64_t sales_id = engine.save_draft(sales).id;
    const std::int64_t purchase_id = engine.save_draft(purchase).id;
    // In SQLite, joining with a NULL gives NULL, so this text also shows that none of the six
    // columns is NULL.
    auto header = [&](std::int64_t id) {
        return text("SELECT biz_category || '|' || salesperson_id || '|' || salesperson_name || '|' || partner_id || "
                    "'|' || customer_id || '|' || customer FROM doc_header WHERE id = " + std::to_string(id));
    };
    EXPECT_EQ(header(other_id), "OTHER|0||0|0|");
    EXPECT_EQ(header(sales_id), "|7|张三|1|1|甲公司");
    // Supplier and customer both have id 1 here, so the customer id of 0 is what shows that a
    // purchase sets only the partner.
    EXPECT_EQ(header(purchase_id), "|0||1|0|供应商一");
}

// The header holds two ids: partner_id follows the merge to 50, while customer_id keeps the record
// the user chose. The detail view answers with the customer's id, so a merged customer still reads
// back as the one that was entered.
TEST_F(DraftTest, ACustomerDocumentKeepsTheCustomerIdWhenItsPartnerWasMerged) {
    sql_write(mdb.db(), "INSERT INTO partner (id, code, name, is_customer, created_at, updated_at) "
                        "VALUES (50, 'P50', '甲集团', 1, '2025-01-01', '2025-01-01');"
                        "UPDATE partner SET merged_into = 50 WHERE id = 1;");
    DocInput in = sales_issue();
    in.partner_id = seed.customer;
    const std::int64_t id = engine.save_draft(in).id;
    EXPECT_EQ(text("SELECT partner_id || '|' || customer_id FROM doc_header WHERE id = " + std::to_string(id)), "50|1");
    EXPECT_EQ(engine.detail(id).partner_id, seed.customer);
}

TEST_F(DraftTest, ChangingReplacesHeaderAndLinesUnderTheVersion) {
    DocInput in = sales_issue();
    in.request_id = "keep-me";
    const DocumentEngine::Created created = engine.save_draft(in);
    // The line's id is kept to show later that a change deletes the old lines and inserts new
    // ones. Line ids held from before a change must not be used after it.
    const std::string first_line = text("SELECT id FROM doc_line WHERE doc_id = " + std::to_string(created.id));

    // This input carries no request id. The one stored at creation must survive, or a late repeat
    // of the first save would create a second document.
    DocInput changed = sales_issue();
    changed.version = 0;
    changed.doc_date = "2025-03-09";
    changed.remark = "改";
    // The new lines amount to 1.25 * 1000 = 1250 and 1 * 1 = 1, which gives the total of 1251 and
    // the quantity of 22'500.
    changed.lines = {line(seed.item_b, 12'500, 1000), line(seed.item_a, 10'000, 1)};
    engine.update_draft(created.id, changed);

    const DocDetail d = engine.detail(created.id);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.doc_no, "XSCK20250307-0001");  // a new date does not renumber
    EXPECT_EQ(d.doc_date, "2025-03-09");
    EXPECT_EQ(d.total_qty, 22'500);
    EXPECT_EQ(d.total_amount_cents, 1251);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_NE(std::to_string(d.lines[0].line_id), first_line);
    EXPECT_EQ(text("SELECT request_id FROM doc_header WHERE id = " + std::to_string(created.id)), "keep-me");
    EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'update_draft'"),
              R"({"doc_type":"SAL_OUT","qty":"2.25","amount_cents":1251})");

    // The refusals below reuse one input and repair one field at a time, so their order matters.
    // Version 0 is stale because the change above raised it to 1.
    const std::string before = footprint();
    changed.version = 0;
    EXPECT_EQ(app_error_of([&] { engine.update_draft(created.id, changed); }),
              "VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    changed.version = 1;
    changed.doc_type = "SAL_RET";
    EXPECT_EQ(app_error_of([&] { engine.update_draft(created.id, changed); }), "INVALID_INPUT 不能修改单据类型");
    changed.doc_type = "SAL_OUT";
    changed.lines[0].qty = 12'550;
    EXPECT_EQ(app_error_of([&] { engine.update_draft(created.id, changed); }),
              "INVALID_INPUT 数量小数位超过单位「米」的精度（2 位）");
    // The quantity of 1.255 is still wrong here, yet the answer is that the document does not
    // exist, so the lookup comes before the line checks.
    EXPECT_EQ(app_error_of([&] { engine.update_draft(424242, changed); }), "NOT_FOUND 单据不存在");
    EXPECT_EQ(footprint(), before);
    // The footprint only counts rows, so the lines are read back as well to show that a refused
    // change did not leave the draft without them.
    EXPECT_EQ(engine.detail(created.id).lines.size(), 2u);

    changed.lines[0].qty = 10'000;
    changed.version = -1;  // none given: passes after a warning
    // Without a version there is no conflict check, but the stored version still rises from 1 to
    // 2, so others holding version 1 will be told of the change.
    engine.update_draft(created.id, changed);
    EXPECT_EQ(engine.detail(created.id).version, 2);
}

TEST_F(DraftTest, OnlyDraftsCanBeChangedOrDeleted) {
    const std::int64_t id = engine.save_draft(sales_issue()).id;
    // The status is set directly in the table, so no approval rows are written and the footprint
    // remains that of a single save.
    sql_write(mdb.db(), "UPDATE doc_header SET status = 'APPROVED' WHERE id = " + std::to_string(id));
    // Neither call gives a version, so the status alone must stop them.
    EXPECT_EQ(app_error_of([&] { engine.update_draft(id, sales_issue()); }), "INVALID_STATUS 只有草稿可以编辑");
    EXPECT_EQ(app_error_of([&] { engine.delete_draft(id, -1); }), "INVALID_STATUS 只有草稿可以删除");
    EXPECT_EQ(footprint(), "1/1/1/1");
}

// A new draft has version 0, so 3 is refused and the draft is still there for the next call. Its
// line goes together with the header.
TEST_F(DraftTest, DeletingRemovesTheDraftUnderTheVersion) {
    const std::int64_t id = engine.save_draft(sales_issue()).id;
    EXPECT_EQ(app_error_of([&] { engine.delete_draft(id, 3); }), "VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    engine.delete_draft(id, 0);
    EXPECT_EQ(app_error_of([&] { engine.detail(id); }), "NOT_FOUND 单据不存在");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM doc_line"), 0);
    // The audit row outlives the document and repeats its number, since the header it refers to is
    // gone.
    EXPECT_EQ(text("SELECT action || '|' || entity_no || '|' || detail FROM audit_log ORDER BY id DESC LIMIT 1"),
              "delete_draft|XSCK20250307-0001|");
    const std::int64_t unversioned = engine.save_draft(sales_issue()).id;
    // As with changes, -1 skips the version check. Deleting the same draft again is reported as
    // not found and does not pass silently.
    engine.delete_draft(unversioned, -1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM doc_header"), 0);
    EXPECT_EQ(app_error_of([&] { engine.delete_draft(unversioned, -1); }), "NOT_FOUND 单据不存在");
}

// The header warehouse is given as 0 and stored as 2, the first line's. The header total is the
// sum of the adjustments, 500, although the line's own amount is 0 because it has neither quantity
// nor price.
TEST_F(DraftTest, ACostAdjustmentWithoutHeaderWarehouseTakesItsFirstLinesOnSaveAndChange) {
    const std::int64_t id = engine.save_draft(cost_adjustment(seed.w2)).id;
    EXPECT_EQ(rows("SELECT h.warehouse_id, h.total_qty, h.total_amount_cents, l.warehouse_id, l.adjust_cents, "
                   "l.adjust_reason, l.amount_cents, l.tax_rate_bp FROM doc_header h JOIN doc_line l ON l.doc_id = h.id"),
              std::vector<std::string>{"2|0|500|2|500|盘点差异|0|0"});
    // The changed input again has header warehouse 0, so the update must fill it in anew or the
    // stored 2 would be lost. A negative adjustment is allowed and lowers the total to -300.
    DocInput changed = cost_adjustment(seed.w2);
    changed.version = 0;
    changed.lines[0].adjust_cents = -300;
    engine.update_draft(id, changed);
    EXPECT_EQ(text("SELECT warehouse_id || '|' || total_amount_cents FROM doc_header"), "2|-300");
}

// Each case spoils one field of a valid adjustment line. The reason is limited in characters, so
// 101 is refused and 100 is accepted, though each character takes three bytes.
TEST_F(DraftTest, CostAdjustmentLinesNeedWarehouseAmountAndReason) {
    struct Case {
        const char* name;
        std::function<void(DocLineInput&)> change;
        const char* error;
    } cases[] = {
        {"no warehouse", [](DocLineInput& l) { l.warehouse_id = 0; }, "INVALID_INPUT 成本调整单需逐行指定仓库"},
        {"quantity", [](DocLineInput& l) { l.qty = 10'000; }, "INVALID_INPUT 成本调整单不改数量与单价"},
        {"zero amount", [](DocLineInput& l) { l.adjust_cents = 0; }, "INVALID_INPUT 调整金额不能为 0"},
        {"no reason", [](DocLineInput& l) { l.adjust_reason.clear(); }, "INVALID_INPUT 请填写调整原因"},
        {"long reason", [](DocLineInput& l) { l.adjust_reason.clear(); for (int i = 0; i < 101; ++i) l.adjust_reason += "因"; },
         "INVALID_INPUT 调整原因最多 100 个字符"},
        {"disabled warehouse", [](DocLineInput& l) { l.warehouse_id = 3; }, "NOT_FOUND 仓库不存在或已停用"},
    };
    // Warehouse 3 exists but is disabled, and a line naming it gets the same answer as for an
    // unknown warehouse. It must be inserted before the cases run.
    sql_write(mdb.db(), "INSERT INTO warehouse (id, code, name, status, created_at, updated_at) "
                        "VALUES (3, 'OFF', '停用仓', 0, '2025-01-01', '2025-01-01');");
    for (const Case& c : cases) {
        DocInput in = cost_adjustment(seed.w2);
        c.change(in.lines[0]);
        EXPECT_EQ(app_error_of([&] { engine.save_draft(in); }), c.error) << c.name;
    }
    DocInput hundred = cost_adjustment(seed.w2);
    hundred.lines[0].adjust_reason.clear();
    for (int i = 0; i < 100; ++i) hundred.lines[0].adjust_reason += "因";
    EXPECT_EQ(app_error_of([&] { engine.save_draft(hundred); }), "");
    // Only the adjustment with 100 characters was stored. Its single line, audit row and number
    // show that the refused ones left nothing.
    EXPECT_EQ(footprint(), "1/1/1/1");
}

}  // namespace
}  // namespace vantri::test
