// Cost adjustments stored by the release before drafted lines kept their book quantity,
// in a database of that release (schema 47) brought to the latest schema as a start of
// this version does: what 生成调整草稿 drafted then, approved before the update or after
// it, takes its difference out once in all, an adjustment that cannot be told drafted or
// typed is not shown as wrong when it corrected the book, and one typed by hand keeps its
// amount.
#include <gtest/gtest.h>

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "documents/cost_adjustment_drafts.h"
#include "documents/cost_recalc.h"
#include "documents/document_engine.h"
#include "support/app_error_of.h"
#include "support/document_seed.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace vantri::test {
namespace {

constexpr std::int64_t kUnit = 10'000;

class CostAdjustmentsAcrossUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        migrate_up_to(db, 47);
        seed = seed_document_world(db);
        sql_write(db, "INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('cost_basis', "
                      "'NET', '2025-01-01 00:00:00', 'test');");
    }

    DocInput document(const std::string& type, std::int64_t item, std::int64_t warehouse, std::int64_t units) const {
        DocInput in;
        in.doc_type = type;
        in.warehouse_id = warehouse;
        in.doc_date = "2025-03-07";
        in.partner_id = seed.supplier;
        DocLineInput l;
        l.item_id = item;
        l.qty = units * kUnit;
        l.price_cents = 11300;
        l.tax_rate_bp = 1300;
        l.price_includes_tax = true;
        in.lines.push_back(l);
        return in;
    }
    // 3 received at 113.00 with tax and 1 returned: the book holds 2 worth 200.00, the
    // replay 187.00, a difference of −13.00.
    void net_return_difference(std::int64_t item, std::int64_t warehouse) {
        engine.save_and_approve(document("PUR_IN", item, warehouse, 3), {});
        engine.save_and_approve(document("PUR_RET", item, warehouse, 1), {});
        ASSERT_EQ(book(item, warehouse), "20000/20000");
    }
    // A cost-adjustment draft as the earlier release stored it, 生成调整草稿's included:
    // the line without a book quantity.
    std::int64_t adjustment_draft(std::int64_t item, std::int64_t warehouse, std::int64_t cents,
                                  const std::string& reason) {
        DocInput in;
        in.doc_type = "CST_ADJ";
        DocLineInput l;
        l.item_id = item;
        l.warehouse_id = warehouse;
        l.adjust_cents = cents;
        l.adjust_reason = reason;
        in.lines.push_back(l);
        return engine.save_draft(in).id;
    }
    std::string book(std::int64_t item, std::int64_t warehouse) {
        return sql_rows(db, "SELECT qty || '/' || amount_cents FROM stock_balance WHERE item_id = " +
                                std::to_string(item) + " AND warehouse_id = " + std::to_string(warehouse))
            .at(0);
    }
    // "warehouse:item amount_diff" of each listed difference.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const CostRecalcDifference& d : recalc.recalculate(0, 0).differences) {
            out.push_back(std::to_string(d.warehouse_id) + ":" + std::to_string(d.item_id) + " " +
                          std::to_string(d.amount_diff_cents));
        }
        return out;
    }
    // 生成调整草稿 of this version for the pair, approved.
    std::string draft_and_approve(std::int64_t item, std::int64_t warehouse) {
        return app_error_of([&] {
            const auto made = save_cost_adjustment_draft(engine, recalc, {{item, warehouse, "成本重算差异"}}, "");
            engine.approve(made.id, {}, 0);
        });
    }

    TempDir dir;
    Db db{dir / "app.db", 2};
    DocumentSeed seed;
    DocumentEngine engine{db, "warn"};
    CostRecalcService recalc{db};
};

TEST_F(CostAdjustmentsAcrossUpdate, AnEarlierDraftedDifferenceIsTakenOutOnceAndTypedAdjustmentsKeepTheirAmount) {
    const std::int64_t a = seed.item_a;
    const std::int64_t b = seed.item_b;
    for (const std::int64_t item : {a, b}) {
        net_return_difference(item, seed.main_warehouse);
        net_return_difference(item, seed.w2);
    }
    // Before the update: A in 主仓库 drafted by 生成调整草稿 and approved; B in 主仓库
    // drafted and left open; A in 二号仓 adjusted by hand for another reason; B in 二号仓
    // drafted through the route with a reason of the caller's, which nothing tells from
    // one typed by hand.
    engine.approve(adjustment_draft(a, seed.main_warehouse, -1300, "成本重算差异"), {}, 0);
    const std::int64_t open = adjustment_draft(b, seed.main_warehouse, -1300, "成本重算差异");
    engine.approve(adjustment_draft(a, seed.w2, -500, "运费分摊"), {}, 0);
    const std::int64_t unknown = adjustment_draft(b, seed.w2, -1300, "月末核对");
    engine.approve(unknown, {}, 0);

    migrate(db);

    EXPECT_EQ(sql_rows(db, "SELECT item_id || ':' || warehouse_id || ' ' || COALESCE(book_qty, '-') || ' ' || "
                           "adjust_origin_unknown FROM doc_line WHERE adjust_cents <> 0 ORDER BY id"),
              (std::vector<std::string>{"1:1 20000 0", "2:1 20000 0", "1:2 - 1", "2:2 - 1"}));
    // The difference approved before the update and the one of unknown origin that brought
    // the book to the replay are gone; the one typed for another reason kept its amount,
    // so the difference it did not take out is still listed.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:2 -1300", "2:1 -1300"}));
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(draft_and_approve(b, seed.w2), "NO_DIFFERENCE 该商品与仓库没有成本差异");

    // The draft made before the update is one drafted from the difference: a new press
    // names it, and approved after the update it takes the difference out once.
    EXPECT_EQ(app_error_of([&] { save_cost_adjustment_draft(engine, recalc, {{b, seed.main_warehouse}}, ""); })
                  .substr(0, 24),
              "COST_DIFFERENCE_DRAFTED ");
    engine.approve(open, {}, 0);
    EXPECT_EQ(listed(), std::vector<std::string>{"2:1 -1300"});
    EXPECT_EQ(draft_and_approve(b, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");

    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(b, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(a, seed.w2), "20000/19500");
    EXPECT_EQ(book(b, seed.w2), "20000/18700");

    // Reversed, the correction of unknown origin gives its difference back to the list.
    engine.reverse(unknown, 1);
    EXPECT_EQ(book(b, seed.w2), "20000/20000");
    EXPECT_EQ(listed(), (std::vector<std::string>{"2:1 -1300", "2:2 -1300"}));
}

}  // namespace
}  // namespace vantri::test
