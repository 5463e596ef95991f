// The labels and description texts that report answers and downloads are made of.
#include "core/settings.h"
#include "documents/doc_types.h"
#include "reports/report_filter.h"
#include "reports/stock_labels.h"
#include "reports/stock_ledger_report.h"

#include <gtest/gtest.h>

using namespace vantri;

// Calls the label functions directly, with no server or database, and compares exact strings.
// Codes are case-sensitive and an unknown one comes back unchanged. A reversal is told by its
// suffix, and each `_REVERSE` taken off adds one 回冲 to the label of what is left:
// `SAL_OUT_REVERSE_REVERSE` gives 销售出库 with 回冲 twice.
TEST(ReportTexts, BusinessTypesAndCategoriesAreLabelled) {
    const std::pair<const char*, const char*> types[] = {
        {"PUR_IN", "采购入库"},
        {"STK_TRF", "调拨出库"},
        {"STK_CNT_OUT", "盘亏"},
        {"REVERSE", "反审核回冲"},
        {"STK_TRF_IN_REVERSE", "调拨入库回冲"},
        {"SAL_OUT_REVERSE_REVERSE", "销售出库回冲回冲"},
        {"_REVERSE", "_REVERSE"},  // exactly 8 characters: no reversal
        {"XYZ", "XYZ"},
        {"pur_in", "pur_in"},
    };
    for (const auto& [type, label] : types) EXPECT_EQ(biz_type_label(type), label) << type;
    EXPECT_TRUE(is_reverse_biz_type("REVERSE"));
    EXPECT_TRUE(is_reverse_biz_type("X_REVERSE"));
    EXPECT_FALSE(is_reverse_biz_type("_REVERSE"));

    EXPECT_EQ(other_category_label("GIFT"), "赠品");
    EXPECT_EQ(other_category_label("LOSS"), "报损");
    EXPECT_EQ(other_category_label("gift"), "gift");
    EXPECT_EQ(other_category_rank("OTHER"), 4);
    // An empty category ranks one place behind OTHER.
    EXPECT_EQ(other_category_rank(""), 5);

    LedgerDetailRow row;
    row.biz_type = "STK_TRF_IN_REVERSE";
    row.doc_date = "2025-03-02";
    EXPECT_EQ(ledger_type_label(row), "调拨入库回冲（原单 2025-03-02）");
    row.doc_date.clear();
    EXPECT_EQ(ledger_type_label(row), "调拨入库回冲");
    // The original's date is added for reversals only, so a plain issue keeps its bare label
    // although the row has a date.
    row.biz_type = "SAL_OUT";
    row.doc_date = "2025-03-02";
    EXPECT_EQ(ledger_type_label(row), "销售出库");
}

TEST(ReportTexts, FilterDescriptionsFollowTheirFixedWording) {
    EXPECT_EQ(filter_id_text(0, "仓库"), "仓库 全部");
    EXPECT_EQ(filter_id_text(7, "仓库"), "仓库 ID 7");
    // A default filter has both dates empty. One open end gets its own wording; only two open ends
    // become 全部期间.
    ReportFilter f;
    EXPECT_EQ(period_text(f), "全部期间");
    f.to = "2025-06-30";
    EXPECT_EQ(period_text(f), "起始不限 至 2025-06-30");
    f.from = "2025-06-01";
    f.to.clear();
    EXPECT_EQ(period_text(f), "2025-06-01 至 截止不限");
    EXPECT_EQ(period_text("", ""), "全部期间");
    EXPECT_EQ(period_text("2024-01-01", "2024-01-31"), "2024-01-01 至 2024-01-31");
    EXPECT_EQ(flow_text(1), "入库");
    EXPECT_EQ(flow_text(-3), "出库");
    EXPECT_EQ(flow_text(0), "全部");
    SystemSettings s;
    EXPECT_EQ(cost_basis_text(s), "含税价");
    s.cost_basis = "NET";
    s.cost_basis_changed_at = "2025-01-01 08:00:00";
    EXPECT_EQ(cost_basis_text(s), "不含税净额（切换于 2025-01-01 08:00:00）");
    EXPECT_EQ(doc_type_label("PUR_RET"), "采购退货");
    // The same code has two labels: STK_TRF is 库存调拨 as a document type but 调拨出库 as a business
    // type.
    EXPECT_EQ(doc_type_label("STK_TRF"), "库存调拨");
    EXPECT_EQ(doc_type_label("STK_CNT"), "库存盘点");
    EXPECT_EQ(doc_type_label("OTH_IN"), "OTH_IN");
}
