// The type catalogue, the line money rules, the cost functions and the date rule.
#include <gtest/gtest.h>

#include <limits>

#include "core/money.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"
#include "documents/line_amounts.h"
#include "support/app_error_of.h"

namespace vantri {
namespace {

TEST(DocTypes, EveryCodeFindsItsOwnRowInCatalogueOrder) {
    const char* codes[] = {"SAL_OUT", "PUR_IN",   "PUR_RET",   "SAL_RET", "STK_TRF", "STK_CNT",
                           "CST_ADJ", "SAL_ORDER", "PUR_ORDER", "OTH_IN",  "OTH_OUT"};
    // The sizes must match before the loop runs, since it indexes the catalogue with positions
    // taken from this list.
    ASSERT_EQ(doc_types().size(), std::size(codes));
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(doc_types()[i].code, codes[i]);
        // Comparing addresses shows that the lookup hands out the catalogue's own row, and that no
        // earlier row has the same code.
        EXPECT_EQ(find_doc_type(codes[i]), &doc_types()[i]) << codes[i];
    }
    // Lookup is case-sensitive. An unmatched code gives a null pointer here, while
    // require_doc_type raises an error that quotes the code.
    EXPECT_EQ(find_doc_type("sal_out"), nullptr);
    EXPECT_EQ(test::app_error_of([] { require_doc_type("sal_out"); }), "UNKNOWN_DOC_TYPE 未知单据类型: sal_out");
}

TEST(DocTypes, RowsCarryTheirNumberingPartnerCostAndPermission) {
    const DocType& sales = *find_doc_type("SAL_OUT");
    EXPECT_EQ(sales.doc_no_prefix, "XSCK");
    EXPECT_EQ(sales.partner_kind, kPartnerCustomer);
    EXPECT_EQ(sales.ar_ap_direction, 1);
    // The cost rule is a function pointer in the row, so comparing addresses tells which rule a
    // type uses. A transfer has none, as its null below shows.
    EXPECT_EQ(sales.line_cost, &average_cost_share);
    const DocType& purchase_return = *find_doc_type("PUR_RET");
    EXPECT_TRUE(purchase_return.is_return);
    EXPECT_EQ(purchase_return.ar_ap_direction, -1);
    EXPECT_EQ(purchase_return.line_cost, &line_cost_value);
    EXPECT_EQ(find_doc_type("CST_ADJ")->permission, "cost.adjust");
    EXPECT_EQ(find_doc_type("CST_ADJ")->stock_kind, kStockCostAdjust);
    EXPECT_EQ(find_doc_type("PUR_ORDER")->convert_target, "PUR_IN");
    EXPECT_FALSE(find_doc_type("SAL_ORDER")->posts_stock);
    EXPECT_EQ(find_doc_type("STK_TRF")->line_cost, nullptr);
    for (const DocType& t : doc_types()) {
        EXPECT_TRUE(t.name.ends_with("单")) << t.code;
        // Types that move stock label the ledger rows their approval writes, their own code first.
        EXPECT_EQ(t.ledger_labels.empty(), !t.posts_stock) << t.code;
        // Stock counts are left out of the first-label rule, but the check above still requires
        // them to have labels.
        if (t.posts_stock && t.stock_kind != kStockCount) {
            EXPECT_EQ(t.ledger_labels.front().first, t.code);
        }
    }
}

// Rates are in basis points, so 1300 is 13%. With tax on top, 100 gives tax 13 and net stays 100.
// With tax included, 100 * 1300 / 11300 is 11.5, so tax is 12 and net is the remaining 88. The
// last row shows that tax is the rounded part: half of the largest value ends in .5, tax takes the
// upper half and net the lower.
TEST(LineTax, TaxAndNetFollowTheRateAndWhetherThePriceIncludesIt) {
    struct Case {
        std::int64_t amount, rate;
        bool includes;
        std::int64_t tax, net;
    } cases[] = {
        {100, 1300, false, 13, 100},
        {100, 1300, true, 12, 88},
        {11'300, 1300, true, 1300, 10'000},
        {15, 1000, false, 2, 15},  // 1.5 rounds away from zero
        {999, 0, true, 0, 999},
        {0, 1300, false, 0, 0},
        {std::numeric_limits<std::int64_t>::max(), 10'000, true,
         std::numeric_limits<std::int64_t>::max() / 2 + 1, std::numeric_limits<std::int64_t>::max() / 2},
    };
    for (const Case& c : cases) {
        const LineTax t = line_tax(c.amount, c.rate, c.includes);
        EXPECT_EQ(t.tax_cents, c.tax) << c.amount << " @" << c.rate << " includes=" << c.includes;
        EXPECT_EQ(t.net_cents, c.net) << c.amount << " @" << c.rate << " includes=" << c.includes;
    }
}

TEST(LineTax, AmountsBeyondSixtyFourBitsAreRefusedNotWrapped) {
    // An empty string means nothing was thrown. At 100% the tax equals the amount, so tax and net
    // each still fit, though their sum would not.
    EXPECT_EQ(test::app_error_of([] { line_tax(std::numeric_limits<std::int64_t>::max(), 10'000, false); }), "");
    EXPECT_EQ(test::app_error_of([] { checked_add(std::numeric_limits<std::int64_t>::max(), 1); }),
              "INVALID_INPUT 金额超出范围");
    EXPECT_EQ(test::app_error_of([] { checked_add(std::numeric_limits<std::int64_t>::min(), -1, "数量超出范围"); }),
              "INVALID_INPUT 数量超出范围");
    // 1.5 units at 333 come to 499.5, which rounds up to 500.
    EXPECT_EQ(line_amount_cents(15'000, 333), 500);
}

// The share is balance_amount * qty / balance_qty: 3 of 4 units worth 1000 cost 750. Taking more
// than the balance holds costs the whole amount, and an empty balance costs 0 instead of dividing
// by zero. In the last row the product exceeds 64 bits before the clamp applies.
TEST(CostFunctions, AverageShareIsRoundedAndClampedToTheBalance) {
    struct Case {
        std::int64_t qty, balance_qty, balance_amount, share;
    } cases[] = {
        {30'000, 40'000, 1000, 750},
        {30'000, 20'000, 1000, 1000},
        {30'000, 0, 0, 0},
        {30'000, 40'000, 0, 0},
        {10'000, 30'000, 1000, 333},
        {20'000, 30'000, 1000, 667},
        {std::numeric_limits<std::int64_t>::max(), 10'000, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        DocLineInput line;
        line.qty = c.qty;
        EXPECT_EQ(average_cost_share(line, c.balance_qty, c.balance_amount, CostBasis::INCLUSIVE), c.share)
            << c.qty << " of " << c.balance_qty << "/" << c.balance_amount;
        EXPECT_EQ(average_cost_of_qty(c.qty, c.balance_qty, c.balance_amount), c.share);
    }
}

// The net basis returns the stored 442. The inclusive basis works out quantity times price again,
// 1.5 * 333 rounded to 500, and the balance of 50'000 and 9999 plays no part in it.
TEST(CostFunctions, LineCostValueTakesTheNetOnlyUnderTheNetBasis) {
    DocLineInput line;
    line.qty = 15'000;
    line.price_cents = 333;
    line.net_cents = 442;
    EXPECT_EQ(line_cost_value(line, 0, 0, CostBasis::NET), 442);
    EXPECT_EQ(line_cost_value(line, 50'000, 9999, CostBasis::INCLUSIVE), 500);
}

// Zero is a real version and a real tax rate, so -1 has to stand for "not given" in both fields.
TEST(DocRecords, AFreshInputHasNoVersionAndLinesTakeTheItemsRate) {
    EXPECT_EQ(DocInput{}.version, -1);
    EXPECT_EQ(DocLineInput{}.tax_rate_bp, -1);
}

}  // namespace
}  // namespace vantri
