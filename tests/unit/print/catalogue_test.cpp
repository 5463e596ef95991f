// The catalogue of print targets: its order and size, the lookup by exact type and key,
// and the permission each target needs.
#include "print/print_targets.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace vantri;

namespace {

// Adds the column widths of one target in millimetres; a target without columns gives 0.
int width_of(const PrintTargetDef& target) {
    return std::accumulate(target.columns.begin(), target.columns.end(), 0,
                           [](int sum, const PrintColumnDef& c) { return sum + c.width_mm; });
}

}  // namespace

TEST(PrintCatalogue, HoldsTwentyFiveTargetsInOrderWithTheirColumns) {
    const auto& targets = print_targets();
    ASSERT_EQ(targets.size(), 25u);
    EXPECT_EQ(targets.front().type + "/" + targets.front().key, "DOC/SAL_OUT");
    EXPECT_EQ(targets.back().type + "/" + targets.back().key, "REPORT/fund-ledger");
    std::size_t columns = 0;
    for (const PrintTargetDef& t : targets) columns += t.columns.size();
    // The total guards the column counts that are not checked one by one, such as those of the
    // reports: a column added or dropped there changes the sum.
    EXPECT_EQ(columns, 245u);

    // The ten document targets share the eleven line columns, 210 mm in all.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(targets[i].type, "DOC");
        ASSERT_EQ(targets[i].columns.size(), 11u) << targets[i].key;
        EXPECT_EQ(width_of(targets[i]), 210) << targets[i].key;
        // Comparing by position pins the order of the line columns as well as their presence.
        for (std::size_t c = 0; c < 11; ++c) EXPECT_EQ(targets[i].columns[c].key, targets[0].columns[c].key);
    }
    // Stands right after the ten documents with a narrower table of its own. Ten, this one and the
    // fourteen reports below make up the twenty-five.
    EXPECT_EQ(targets[10].key, "CST_ADJ");
    EXPECT_EQ(width_of(targets[10]), 180);

    // Every report's widths, as the layout of their built-in templates depends on them.
    const std::pair<const char*, int> report_widths[] = {
        {"stock-balance", 168}, {"stock-ledger", 184}, {"goods-flow", 200}, {"inventory-summary", 184},
        {"sales-profit", 150}, {"sales-customer", 194}, {"sales-salesperson", 200}, {"purchase-detail", 252},
        {"purchase-summary-supplier", 152}, {"purchase-summary-item", 182}, {"other-flow-summary", 176},
        {"ar-ap-aging", 156}, {"statement", 162}, {"fund-ledger", 214},
    };
    for (const auto& [key, width] : report_widths) {
        const PrintTargetDef* t = find_print_target("REPORT", key);
        // Must stop the test on a missing target, because the next line reads through the pointer.
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(width_of(*t), width) << key;
    }
    EXPECT_EQ(find_print_target("REPORT", "sales-profit")->columns.back().type, "PERCENT");
    EXPECT_EQ(find_print_target("REPORT", "sales-customer")->columns[8].type, "TEXT");
}

TEST(PrintCatalogue, FindsATargetOnlyByItsExactTypeAndKey) {
    struct Case {
        const char* type;
        const char* key;
        bool found;
    };
    // Each miss differs from a real target in one way: the letter case of the type or the key, a
    // leading blank, or a key paired with the other type. A lookup that trimmed or folded case
    // would find some of them.
    const Case cases[] = {
        {"DOC", "SAL_OUT", true},       {"REPORT", "stock-balance", true}, {"doc", "SAL_OUT", false},
        {"DOC", "sal_out", false},      {"DOC", " SAL_OUT", false},        {"REPORT", "SAL_OUT", false},
        {"DOC", "stock-balance", false}, {"", "", false},
    };
    for (const Case& c : cases) {
        const PrintTargetDef* t = find_print_target(c.type, c.key);
        EXPECT_EQ(t != nullptr, c.found) << c.type << "/" << c.key;
        if (t != nullptr) {
            EXPECT_EQ(t->key, c.key);
        }
    }
    // The lookup hands out the catalogue's own entry and not a copy, so the addresses are equal.
    EXPECT_EQ(find_print_target("DOC", "SAL_OUT"), &print_targets().front());
}

TEST(PrintCatalogue, EachTargetNeedsTheReadPermissionOfItsArea) {
    for (const PrintTargetDef& t : print_targets()) {
        const std::string permission = print_target_permission(t);
        // Finance is what remains when neither rule below applies, as for purchase-detail or
        // sales-profit. The type is asked first, so a document target needs document.read whatever
        // its key. A new stock report has to be added to the list of keys here, or this test
        // expects finance.read for it.
        std::string expected = "finance.read";
        if (t.type == "DOC") {
            expected = "document.read";
        } else if (t.key == "stock-balance" || t.key == "stock-ledger" || t.key == "goods-flow" ||
                   t.key == "inventory-summary" || t.key == "other-flow-summary") {
            expected = "stock.read";
        }
        EXPECT_EQ(permission, expected) << t.key;
    }
}
