// Cost adjustments stored by an earlier release, in a database of that release brought to
// the latest schema as a start of this version does. A release of schema 47 or later kept
// the book quantity on every line its 生成调整草稿 drafted: a line with one takes its
// difference out once, approved before the update or after it, and every other one, typed
// by hand with the route's reason, moved to another pair in the form or added to a drafted
// document, keeps its amount: the check lists after the update what it listed before.
// The releases before kept none; the update tells their drafted lines by what the
// database kept (below).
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

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vantri::test {
namespace {

constexpr std::int64_t kUnit = 10'000;

class CostAdjustmentsAcrossUpdate : public ::testing::Test {
protected:
    // The schema of the release whose database the test updates.
    virtual int schema_before() const { return 47; }

    void SetUp() override {
        migrate_up_to(db, schema_before());
        // This version's engine stands in for the release's own: it writes the column that
        // keeps a move's cost difference, which the update gives the ledger and leaves
        // empty on the rows it carries.
        sql_write(db, "ALTER TABLE stock_ledger ADD COLUMN cost_diff_cents INTEGER;");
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
    // 3 received at 113.00 with tax and 1 returned, the receipt's row then kept 13.00 below
    // what it brought: the book holds 2 worth 200.00, the replay 187.00, a difference of
    // −13.00.
    void net_return_difference(std::int64_t item, std::int64_t warehouse) {
        const auto receipt = engine.save_and_approve(document("PUR_IN", item, warehouse, 3), {});
        engine.save_and_approve(document("PUR_RET", item, warehouse, 1), {});
        sql_write(db, "UPDATE stock_ledger SET amount_cents = amount_cents - 1300 WHERE doc_id = " +
                          std::to_string(receipt.id));
        ASSERT_EQ(book(item, warehouse), "20000/20000");
    }
    // That difference for both items in both warehouses.
    void net_return_differences_everywhere() {
        for (const std::int64_t item : {seed.item_a, seed.item_b}) {
            net_return_difference(item, seed.main_warehouse);
            net_return_difference(item, seed.w2);
        }
    }
    // A cost-adjustment draft typed in the form, or stored by a release that kept no book
    // quantity: the line without one.
    std::int64_t adjustment_draft(std::int64_t item, std::int64_t warehouse, std::int64_t cents,
                                  const std::string& reason, const std::string& request_id = "") {
        DocInput in;
        in.doc_type = "CST_ADJ";
        in.request_id = request_id;
        DocLineInput l;
        l.item_id = item;
        l.warehouse_id = warehouse;
        l.adjust_cents = cents;
        l.adjust_reason = reason;
        in.lines.push_back(l);
        return engine.save_draft(in).id;
    }
    // What the release before wrote on a line its 生成调整草稿 drafted for the pair: the
    // pair's book quantity (which adjustments leave as it was). Set once the line is saved,
    // and approved where it was, so that making the database asks no version's check.
    void drafted_before(std::int64_t doc_id, std::int64_t item, std::int64_t warehouse) {
        sql_write(db, "UPDATE doc_line SET book_qty = (SELECT qty FROM stock_balance b WHERE b.item_id = doc_line.item_id "
                      "AND b.warehouse_id = doc_line.warehouse_id) WHERE doc_id = " + std::to_string(doc_id) +
                          " AND item_id = " + std::to_string(item) + " AND warehouse_id = " + std::to_string(warehouse));
    }
    // A draft of the pair's difference of -13.00 as that release's 生成调整草稿 made it,
    // approved before the update or left open.
    std::int64_t route_draft_before(std::int64_t item, std::int64_t warehouse, bool approved) {
        const std::int64_t id = adjustment_draft(item, warehouse, -1300, "成本重算差异");
        if (approved) engine.approve(id, {}, 0);
        drafted_before(id, item, warehouse);
        return id;
    }
    // The draft `id` saved from the form with `lines` (which send no book quantity), then
    // approved.
    void saved_from_form_and_approved(std::int64_t id, const std::vector<DocLineInput>& lines) {
        DocInput in;
        in.doc_type = "CST_ADJ";
        in.lines = lines;
        engine.approve(id, {}, engine.update_draft(id, in).version);
    }
    // A line as the form sends it, without a book quantity.
    static DocLineInput typed_line(std::int64_t item, std::int64_t warehouse, std::int64_t cents) {
        DocLineInput l;
        l.item_id = item;
        l.warehouse_id = warehouse;
        l.adjust_cents = cents;
        l.adjust_reason = "成本重算差异";
        return l;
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
    // "warehouse:item note" of each listed difference that names earlier adjustments.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const CostRecalcDifference& d : recalc.recalculate(0, 0).differences) {
            if (!d.note.empty()) out.push_back(std::to_string(d.warehouse_id) + ":" + std::to_string(d.item_id) + " " + d.note);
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
    net_return_differences_everywhere();
    // Before the update: A in 主仓库 drafted by 生成调整草稿 and approved; B in 主仓库
    // drafted and left open; A in 二号仓 adjusted by hand for another reason; B in 二号仓
    // adjusted by the difference with a reason of the user's and no book quantity, as a
    // release that kept none stored whatever it booked.
    route_draft_before(a, seed.main_warehouse, true);
    const std::int64_t open = route_draft_before(b, seed.main_warehouse, false);
    engine.approve(adjustment_draft(a, seed.w2, -500, "运费分摊"), {}, 0);
    const std::int64_t older = adjustment_draft(b, seed.w2, -1300, "月末核对");
    engine.approve(older, {}, 0);

    migrate(db);

    EXPECT_EQ(sql_rows(db, "SELECT item_id || ':' || warehouse_id || ' ' || COALESCE(book_qty, '-') || ' ' || "
                           "adjust_origin_unknown FROM doc_line WHERE adjust_cents <> 0 ORDER BY id"),
              (std::vector<std::string>{"1:1 20000 0", "2:1 20000 0", "1:2 - 0", "2:2 - 0"}));
    // What the release before listed: the difference approved from its draft is gone, the
    // adjustments without a book quantity kept their amounts.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:2 -1300", "2:1 -1300", "2:2 -1300"}));
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");

    // The draft made before the update is one drafted from the difference: a new press
    // names it, and approved after the update it takes the difference out once.
    EXPECT_EQ(app_error_of([&] { save_cost_adjustment_draft(engine, recalc, {{b, seed.main_warehouse}}, ""); })
                  .substr(0, 24),
              "COST_DIFFERENCE_DRAFTED ");
    engine.approve(open, {}, 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"2:1 -1300", "2:2 -1300"}));
    EXPECT_EQ(draft_and_approve(b, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(draft_and_approve(a, seed.w2), "");
    EXPECT_EQ(listed(), std::vector<std::string>{"2:2 -1300"});

    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(b, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(a, seed.w2), "20000/18200");
    EXPECT_EQ(book(b, seed.w2), "20000/18700");

    // Reversed, the older adjustment takes its amount off the book and the replay alike.
    engine.reverse(older, 1);
    EXPECT_EQ(book(b, seed.w2), "20000/20000");
    EXPECT_EQ(listed(), std::vector<std::string>{"2:2 -1300"});
}

// The three lines that release took as typed though they carry the route's reason: one
// typed in the form, a drafted line moved to another warehouse in the form, a row added to
// a drafted document. After the update the check lists for their pairs what it listed
// before, and 生成调整草稿 and 审核 follow it: no typed amount is undone, and the
// difference the typed line left is taken out once.
TEST_F(CostAdjustmentsAcrossUpdate, LinesTypedWithTheRoutesReasonStayTyped) {
    const std::int64_t a = seed.item_a;
    const std::int64_t b = seed.item_b;
    net_return_difference(a, seed.main_warehouse);
    net_return_difference(b, seed.main_warehouse);
    for (const std::int64_t item : {a, b}) engine.save_and_approve(document("PUR_IN", item, seed.w2, 2), {});

    // Typed in the form with the reason every drafted document shows.
    engine.approve(adjustment_draft(a, seed.main_warehouse, -500, "成本重算差异"), {}, 0);
    // B's difference drafted, its line moved to 二号仓 in the form: the line the form sends
    // for another pair carries no book quantity.
    saved_from_form_and_approved(route_draft_before(b, seed.main_warehouse, false), {typed_line(b, seed.w2, -1300)});
    // B's difference drafted again, a row for A in 二号仓 added in the form; the drafted
    // line keeps its book quantity.
    const std::int64_t added = adjustment_draft(b, seed.main_warehouse, -1300, "成本重算差异");
    saved_from_form_and_approved(added, {typed_line(b, seed.main_warehouse, -1300), typed_line(a, seed.w2, -200)});
    drafted_before(added, b, seed.main_warehouse);
    EXPECT_EQ(book(a, seed.main_warehouse), "20000/19500");
    EXPECT_EQ(book(b, seed.w2), "20000/18700");
    EXPECT_EQ(book(a, seed.w2), "20000/19800");

    migrate(db);

    // What the release before listed: A's difference in 主仓库, which the typed adjustment
    // did not take out, and nothing where the typed lines went.
    EXPECT_EQ(listed(), std::vector<std::string>{"1:1 -1300"});
    for (const std::int64_t item : {a, b}) {
        EXPECT_EQ(draft_and_approve(item, seed.w2), "NO_DIFFERENCE 该商品与仓库没有成本差异") << item;
    }
    EXPECT_EQ(draft_and_approve(b, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "");
    EXPECT_EQ(listed(), std::vector<std::string>{});
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");

    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18200");
    EXPECT_EQ(book(b, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(b, seed.w2), "20000/18700");
    EXPECT_EQ(book(a, seed.w2), "20000/19800");
}

// A database on which the first text of migration 49 ran: the lines it marked of unknown
// origin keep their amounts in the check, and its recorded checksum lets it start.
TEST_F(CostAdjustmentsAcrossUpdate, TheMarksOfTheFirstTextOfTheUpdateAreReadNoMore) {
    net_return_difference(seed.item_b, seed.w2);
    engine.approve(adjustment_draft(seed.item_b, seed.w2, -1300, "月末核对"), {}, 0);
    migrate_up_to(db, 49);
    sql_write(db, "UPDATE doc_line SET adjust_origin_unknown = 1 WHERE adjust_cents <> 0;"
                  "UPDATE schema_migration SET checksum = '4b6f0b9aedadcdcd' WHERE version = 49;");
    migrate(db);
    EXPECT_EQ(listed(), std::vector<std::string>{"2:2 -1300"});
    EXPECT_EQ(notes(), std::vector<std::string>{});
}

// Cost adjustments stored by the releases whose 生成调整草稿 kept no book quantity on the
// lines it drafted and whose check booked every adjustment at its amount (schema 46 and
// before), in a folder of that age: its documents were made before the update. What the
// database kept tells a drafted line from a typed one: the request journal row of the
// document's request id, else a draft of the route's reason never changed in the form.
class CostAdjustmentsOfReleasesWithoutBookQuantity : public CostAdjustmentsAcrossUpdate {
protected:
    int schema_before() const override { return 46; }

    // Every document made so far was made well before the update.
    void aged() { sql_write(db, "UPDATE doc_header SET created_at = '2025-03-07 09:00:00';"); }
    // A cost-adjustment draft of one line saved under `request_id`, its request kept in the
    // journal under `path` as the HTTP layer keeps it.
    std::int64_t saved_through(const std::string& path, const std::string& request_id, std::int64_t item,
                               std::int64_t warehouse, std::int64_t cents, const std::string& reason) {
        const std::int64_t id = adjustment_draft(item, warehouse, cents, reason, request_id);
        sql_write(db, "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, "
                      "created_at) VALUES ('" + request_id + "', 1, 'k', 'POST', '" + path + "', 200, '{\"id\":" +
                          std::to_string(id) + "}', '2025-03-07 09:00:00');");
        return id;
    }
};

// The fault of the update before: a folder that release updated, whose difference was
// drafted and approved with no book quantity, listed it again and took it out twice. Here
// the same folder, updated by that release and then by this one: every drafted line,
// approved or open, takes its difference out once, an open draft's approval is checked,
// and an adjustment typed with the route's reason keeps its amount.
TEST_F(CostAdjustmentsOfReleasesWithoutBookQuantity, ADifferenceDraftedWithoutABookQuantityIsTakenOutOnce) {
    const std::int64_t a = seed.item_a;
    const std::int64_t b = seed.item_b;
    net_return_differences_everywhere();
    // A in 主仓库 drafted and approved; B in 主仓库 drafted and left open; A in 二号仓
    // drafted through the journal and left open, then received again; B in 二号仓 typed
    // with the route's reason and saved with approval at once.
    engine.approve(adjustment_draft(a, seed.main_warehouse, -1300, "成本重算差异"), {}, 0);
    const std::int64_t open = adjustment_draft(b, seed.main_warehouse, -1300, "成本重算差异");
    const std::int64_t moved = saved_through("/api/cost-adjustments/drafts", "r-1", a, seed.w2, -1300, "月末核对");
    engine.save_and_approve(document("PUR_IN", a, seed.w2, 1), {});
    DocInput typed;
    typed.doc_type = "CST_ADJ";
    typed.lines.push_back(typed_line(b, seed.w2, -500));
    engine.save_and_approve(typed, {});
    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18700");
    aged();

    // The release before updates the folder, this one after it.
    migrate_up_to(db, 49);
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:1 -1300", "1:2 -1300", "2:1 -1300", "2:2 -1300"}));
    migrate(db);

    EXPECT_EQ(listed(), (std::vector<std::string>{"1:2 -1300", "2:1 -1300", "2:2 -1300"}));
    EXPECT_EQ(notes(), std::vector<std::string>{});
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "NO_DIFFERENCE 该商品与仓库没有成本差异");
    EXPECT_EQ(app_error_of([&] { save_cost_adjustment_draft(engine, recalc, {{b, seed.main_warehouse}}, ""); })
                  .substr(0, 24),
              "COST_DIFFERENCE_DRAFTED ");
    engine.approve(open, {}, 0);
    EXPECT_EQ(app_error_of([&] { engine.approve(moved, {}, 0); }).substr(0, 24), "COST_DIFFERENCE_CHANGED ");
    engine.delete_draft(moved, -1);

    // Following the list once leaves nothing listed and every book as one adjustment gives.
    EXPECT_EQ(listed(), (std::vector<std::string>{"2:1 -1300", "2:2 -1300"}));
    for (const std::int64_t item : {a, b}) EXPECT_EQ(draft_and_approve(item, seed.w2), "") << item;
    EXPECT_EQ(listed(), std::vector<std::string>{});
    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(b, seed.main_warehouse), "20000/18700");
    EXPECT_EQ(book(a, seed.w2), "30000/28700");
    EXPECT_EQ(book(b, seed.w2), "20000/18200");
}

// How an adjustment of the pair's difference of -13.00 was stored by such a release, and
// what the check makes of it after the update.
enum class Stored : std::uint8_t {
    kRouteDraft,                  // a draft of the route's reason, approved as it was saved
    kRouteOtherReason,            // journal: 生成调整草稿 with a reason of the caller's
    kFormRouteReason,             // journal: saved from the form with the route's reason
    kApprovedAtOnce,              // the route's reason, saved with approval in one step
    kDraftOtherReason,            // a draft of another reason
    kRouteDraftChanged,           // a draft of the route's reason changed in the form
    kRouteChanged,                // journal: 生成调整草稿, changed in the form
    kRouteChangedAfterStep47,     // journal: 生成调整草稿 made after step 47, changed in the form
};

enum class Seen : std::uint8_t {
    kTakenOut,  // drafted: its difference is gone
    kKept,      // typed: it keeps its amount and the difference it left is listed
    kNamed,     // nothing tells: kept, and the listed pair names its document
};

struct StoredCase {
    const char* name;
    Stored stored;
    Seen seen;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredAdjustment : public CostAdjustmentsOfReleasesWithoutBookQuantity,
                         public ::testing::WithParamInterface<StoredCase> {
protected:
    // The adjustment for A in 主仓库, approved; its document number.
    std::string store(Stored how) {
        const std::int64_t a = seed.item_a;
        const std::int64_t w = seed.main_warehouse;
        std::int64_t id = 0;
        switch (how) {
            case Stored::kRouteDraft: id = adjustment_draft(a, w, -1300, "成本重算差异"); break;
            case Stored::kRouteOtherReason:
                id = saved_through("/api/cost-adjustments/drafts", "r-1", a, w, -1300, "月末核对");
                break;
            case Stored::kFormRouteReason: id = saved_through("/api/documents", "r-1", a, w, -1300, "成本重算差异"); break;
            case Stored::kApprovedAtOnce: {
                DocInput in;
                in.doc_type = "CST_ADJ";
                in.lines.push_back(typed_line(a, w, -1300));
                id = engine.save_and_approve(in, {}).id;
                break;
            }
            case Stored::kDraftOtherReason: id = adjustment_draft(a, w, -1300, "月末核对"); break;
            case Stored::kRouteDraftChanged: id = adjustment_draft(a, w, -1300, "成本重算差异"); break;
            case Stored::kRouteChanged:
            case Stored::kRouteChangedAfterStep47:
                id = saved_through("/api/cost-adjustments/drafts", "r-1", a, w, -1300, "成本重算差异");
                break;
        }
        if (how == Stored::kRouteDraftChanged || how == Stored::kRouteChanged || how == Stored::kRouteChangedAfterStep47) {
            DocInput in;
            in.doc_type = "CST_ADJ";
            in.lines.push_back(typed_line(a, w, -1300));
            engine.update_draft(id, in);
        }
        if (how != Stored::kApprovedAtOnce) engine.approve(id, {}, -1);
        return sql_rows(db, "SELECT doc_no FROM doc_header WHERE id = " + std::to_string(id)).at(0);
    }
};

TEST_P(StoredAdjustment, TakesItsDifferenceOutOnceOrKeepsItsAmount) {
    const StoredCase& c = GetParam();
    const std::int64_t a = seed.item_a;
    net_return_difference(a, seed.main_warehouse);
    std::string doc_no;
    if (c.stored == Stored::kRouteChangedAfterStep47) {
        aged();
        migrate_up_to(db, 47);
        doc_no = store(c.stored);
    } else {
        doc_no = store(c.stored);
        aged();
    }
    EXPECT_EQ(book(a, seed.main_warehouse), "20000/18700");

    migrate(db);

    EXPECT_EQ(listed(), c.seen == Seen::kTakenOut ? std::vector<std::string>{} : std::vector<std::string>{"1:1 -1300"});
    EXPECT_EQ(notes(), c.seen == Seen::kNamed ? std::vector<std::string>{"1:1 旧版本审核的成本调整单 " + doc_no +
                                                                          " 可能已调整过此差异（无法判断它是生成的调整草稿还是手工录入），请先核对该单，以免重复调整"}
                                              : std::vector<std::string>{});
    if (c.seen != Seen::kKept) return;
    // The typed amount stays and the difference it left is taken out once.
    EXPECT_EQ(draft_and_approve(a, seed.main_warehouse), "");
    EXPECT_EQ(listed(), std::vector<std::string>{});
    EXPECT_EQ(book(a, seed.main_warehouse), "20000/17400");
}

INSTANTIATE_TEST_SUITE_P(
    Releases, StoredAdjustment,
    ::testing::Values(StoredCase{"RouteDraft", Stored::kRouteDraft, Seen::kTakenOut},
                      StoredCase{"RouteOtherReason", Stored::kRouteOtherReason, Seen::kTakenOut},
                      StoredCase{"FormRouteReason", Stored::kFormRouteReason, Seen::kKept},
                      StoredCase{"ApprovedAtOnce", Stored::kApprovedAtOnce, Seen::kKept},
                      StoredCase{"DraftOtherReason", Stored::kDraftOtherReason, Seen::kKept},
                      StoredCase{"RouteDraftChanged", Stored::kRouteDraftChanged, Seen::kNamed},
                      StoredCase{"RouteChanged", Stored::kRouteChanged, Seen::kNamed},
                      StoredCase{"RouteChangedAfterStep47", Stored::kRouteChangedAfterStep47, Seen::kKept}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantri::test
