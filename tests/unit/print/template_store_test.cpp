// The print template store over a migrated database: creating, listing, changing under
// the version, one default per target, soft delete with its reserved code, and the
// template a print resolves to.
#include "print/print_template_service.h"
#include "support/app_error_of.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// googletest builds a fresh fixture object for each test, so the tests share no rows and no ids,
// and one that counts whole tables sees just what it created itself.
class TemplateStore : public ::testing::Test {
protected:
    // Positions 5 and 2 are out of order and both aligns are empty. The store is expected to
    // number the columns by their place in the list, 1 and 2, and to take the missing align from
    // the catalogue.
    static PrintTemplate draft(const std::string& code, const std::string& key = "SAL_OUT", bool is_default = false) {
        PrintTemplate t;
        t.code = code;
        t.name = "模板" + code;
        t.target_type = "DOC";
        t.target_key = key;
        t.is_default = is_default;
        // The fields in order are column_key, position, visible, width_mm, align, font_size_pt and
        // bold.
        t.columns = {{"item_name", 5, true, 40, "", 0, false}, {"qty", 2, true, 0, "", 0, true}};
        return t;
    }
    // One string per row, with the selected values joined by "|"; an empty last value leaves a
    // trailing "|".
    std::vector<std::string> rows(std::string_view sql) { return sql_rows(mdb.db(), sql); }
    // "id|is_default|version" of every template in id order.
    std::vector<std::string> marks() { return rows("SELECT id, is_default, version FROM print_template ORDER BY id"); }
    // Limited to the template entity, so audit rows about anything else do not disturb the counts.
    std::int64_t audit_rows() { return mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE entity = 'print_template'"); }

    MigratedDb mdb;
    // Built from the database above it. Members are constructed in declaration order and destroyed
    // in reverse, so mdb has to stay declared first.
    PrintTemplateService store{mdb.db()};
};

}  // namespace

TEST_F(TemplateStore, CreateStoresTheValidatedTemplateWithItsColumnsAndAnAuditRow) {
    const PrintTemplate created = store.create(draft("T1"));
    EXPECT_GT(created.id, 0);
    EXPECT_EQ(created.version, 1);
    EXPECT_EQ(created.created_by, "system");
    EXPECT_FALSE(created.created_at.empty());
    ASSERT_EQ(created.columns.size(), 2u);
    EXPECT_EQ(created.columns[0].position, 1);
    EXPECT_EQ(created.columns[1].position, 2);
    // The draft left this align empty, so RIGHT comes from the catalogue entry for qty.
    EXPECT_EQ(created.columns[1].align, "RIGHT");

    // Reads the template again instead of trusting the object create returned, which shows that
    // the values reached the tables.
    const PrintTemplate read = store.get(created.id);
    EXPECT_EQ(read.code, "T1");
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.created_at, created.created_at);
    ASSERT_EQ(read.columns.size(), 2u);
    EXPECT_EQ(read.columns[0].column_key, "item_name");
    EXPECT_TRUE(read.columns[1].bold);
    EXPECT_EQ(rows("SELECT action, entity_id, entity_no, detail FROM audit_log WHERE entity = 'print_template'"),
              std::vector<std::string>{"create|" + std::to_string(created.id) + "|T1|"});
}

TEST_F(TemplateStore, ARefusedCreateLeavesNothingBehind) {
    store.create(draft("T1"));
    PrintTemplate bad = draft("T2");
    // One past the upper limit of 50, so validation refuses it.
    bad.margin_mm = 51;
    EXPECT_EQ(app_error_of([&] { store.create(bad); }), "INVALID_INPUT 页边距需在 0-50mm 之间");
    // Another target and marked default, yet still refused: a code is unique across all targets,
    // not within one.
    PrintTemplate taken = draft("T1", "PUR_IN", true);
    EXPECT_EQ(app_error_of([&] { store.create(taken); }), "DUPLICATE_CODE 模板编码已存在：T1");
    // What remains is the first create alone: one template, its two columns and one audit row. A
    // refusal that came after a partial write would show up in one of these counts.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM print_template"), 1);
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM print_template_column"), 2);
    EXPECT_EQ(audit_rows(), 1);
}

TEST_F(TemplateStore, ANewDefaultTakesTheMarkFromTheOldOneAndMovesItsVersion) {
    const PrintTemplate first = store.create(draft("T1", "SAL_OUT", true));
    const PrintTemplate other_target = store.create(draft("T2", "PUR_IN", true));
    const PrintTemplate second = store.create(draft("T3", "SAL_OUT", true));
    // Creating T3 as the SAL_OUT default takes the mark from T1 and raises T1 from version 1 to 2.
    // T2 is the default of PUR_IN, so it keeps both its mark and its version.
    EXPECT_EQ(marks(), (std::vector<std::string>{std::to_string(first.id) + "|0|2",
                                                  std::to_string(other_target.id) + "|1|1",
                                                  std::to_string(second.id) + "|1|1"}));

    // set_default moves it back: the chosen template and the one losing the mark move on.
    const PrintTemplate again = store.set_default(first.id);
    EXPECT_TRUE(again.is_default);
    // Created at 1, lost the mark at 2, got it back at 3. Counting mark changes as changes is what
    // makes an edit form opened earlier go stale.
    EXPECT_EQ(again.version, 3);
    EXPECT_EQ(marks(), (std::vector<std::string>{std::to_string(first.id) + "|1|3",
                                                  std::to_string(other_target.id) + "|1|1",
                                                  std::to_string(second.id) + "|0|2"}));
    // There is a single update row for the template that was chosen. The one that lost its mark
    // gets no audit row of its own, neither here nor when T3 was created as the default.
    EXPECT_EQ(rows("SELECT detail FROM audit_log WHERE entity = 'print_template' AND action = 'update'"),
              std::vector<std::string>{"设为默认模板"});

    // An edit opened on the former default, from before, cannot take the mark back.
    PrintTemplate stale = store.get(second.id);
    // The row is at version 2 since it lost the mark, so 1 stands for a form loaded before that.
    stale.version = 1;
    stale.is_default = true;
    stale.header_text = "销售出库单";
    EXPECT_EQ(app_error_of([&] { store.update(second.id, stale); }),
              "VERSION_CONFLICT 模板已被其他人修改，请刷新后重试");
    EXPECT_EQ(store.get(first.id).is_default, true);
    // The refused update has to leave the other fields alone as well, not just the mark.
    EXPECT_EQ(store.get(second.id).header_text, "");
}

TEST_F(TemplateStore, UpdateReplacesTheTemplateUnderItsVersion) {
    const PrintTemplate created = store.create(draft("T1"));
    const PrintTemplate other = store.create(draft("T2", "SAL_OUT", true));
    PrintTemplate change = draft("T1", "SAL_OUT", true);  // same code as before is allowed
    // The version the caller last read. An update goes through when it equals the stored one, and
    // then raises it by one.
    change.version = 1;
    // The new list replaces the old two columns instead of being merged with them, and position 9
    // becomes 1 because it is first in the list.
    change.columns = {{"amount_cents", 9, true, 20, "CENTER", 8, false}};
    const PrintTemplate updated = store.update(created.id, change);
    EXPECT_EQ(updated.version, 2);
    EXPECT_TRUE(updated.is_default);
    EXPECT_EQ(updated.created_at, created.created_at);
    ASSERT_EQ(updated.columns.size(), 1u);
    EXPECT_EQ(updated.columns[0].column_key, "amount_cents");
    EXPECT_EQ(updated.columns[0].position, 1);
    // Marking a template default through update clears the target's previous default, just as
    // create and set_default do.
    EXPECT_FALSE(store.get(other.id).is_default);

    // A stale version changes nothing, not even the other templates' default marks.
    PrintTemplate stale = draft("T9", "SAL_OUT", false);
    stale.version = 1;
    // Moves the mark back to T2, which also raises T1 from version 2 to 3. The snapshot below is
    // taken after this, so it isolates the effect of the refused update.
    store.set_default(other.id);
    const auto before = marks();
    // If the old default were cleared before the version check without a rollback, T2 would lose
    // its mark here.
    stale.is_default = true;
    EXPECT_EQ(app_error_of([&] { store.update(created.id, stale); }),
              "VERSION_CONFLICT 模板已被其他人修改，请刷新后重试");
    EXPECT_EQ(marks(), before);
    EXPECT_EQ(store.get(created.id).code, "T1");

    // Clearing is_default on the target's default leaves the target without one.
    PrintTemplate plain = draft("T2");
    // Read afresh because losing and regaining the mark have moved T2's version since it was
    // created.
    plain.version = store.get(other.id).version;
    store.update(other.id, plain);
    // No other template is promoted to fill the gap.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM print_template WHERE is_default = 1"), 0);

    // Another template's code is refused.
    PrintTemplate clash = draft("T2");
    // T1 is at version 3 by now, so 2 is stale too. The expected answer is still the duplicate
    // code, which means the code is checked before the version.
    clash.version = 2;
    EXPECT_EQ(app_error_of([&] { store.update(created.id, clash); }), "DUPLICATE_CODE 模板编码已存在：T2");
}

TEST_F(TemplateStore, RemovedTemplatesAreGoneButKeepTheirCode) {
    const PrintTemplate t = store.create(draft("T1", "SAL_OUT", true));
    store.remove(t.id);
    // Removal keeps the row, sets is_deleted and drops the default mark, but does not raise the
    // version.
    EXPECT_EQ(rows("SELECT is_deleted, is_default, version FROM print_template"), std::vector<std::string>{"1|0|1"});
    // The column rows stay in place along with the template row.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM print_template_column"), 2);
    // A second removal is an error, not a silent success, and its message differs from the one get
    // and set_default give.
    EXPECT_EQ(app_error_of([&] { store.remove(t.id); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { store.get(t.id); }), "NOT_FOUND 打印模板不存在或已删除");
    EXPECT_EQ(app_error_of([&] { store.set_default(t.id); }), "NOT_FOUND 打印模板不存在或已删除");
    // Missing before any validation message.
    PrintTemplate invalid = draft("");
    EXPECT_EQ(app_error_of([&] { store.update(t.id, invalid); }), "NOT_FOUND 打印模板不存在或已删除");
    // A code held by a removed template gets its own message, so the user learns why a code that
    // no list shows cannot be used.
    EXPECT_EQ(app_error_of([&] { store.create(draft("T1")); }), "DUPLICATE_CODE 编码已被已删除的模板占用：T1");
    // The refused calls after the removal have written no audit rows.
    EXPECT_EQ(rows("SELECT action, entity_no FROM audit_log WHERE entity = 'print_template' ORDER BY id"),
              (std::vector<std::string>{"create|T1", "delete|T1"}));
}

TEST_F(TemplateStore, ListFiltersByTypeAndKeyAndPutsEachTargetsDefaultFirst) {
    const auto a = store.create(draft("A", "SAL_OUT"));
    const auto b = store.create(draft("B", "SAL_OUT", true));
    const auto c = store.create(draft("C", "PUR_IN"));
    PrintTemplate inactive = draft("D", "PUR_IN");
    inactive.active = false;
    const auto d = store.create(inactive);
    const auto gone = store.create(draft("E", "PUR_IN"));
    store.remove(gone.id);

    auto ids = [](const std::vector<PrintTemplate>& list) {
        std::vector<std::int64_t> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    };
    // PUR_IN comes before SAL_OUT although its templates were created later, and within SAL_OUT
    // the default b precedes the older a. The inactive d is listed; the removed one is not.
    EXPECT_EQ(ids(store.list("", "")), (std::vector<std::int64_t>{c.id, d.id, b.id, a.id}));
    EXPECT_EQ(ids(store.list("DOC", "")), (std::vector<std::int64_t>{c.id, d.id, b.id, a.id}));
    EXPECT_EQ(ids(store.list("", "SAL_OUT")), (std::vector<std::int64_t>{b.id, a.id}));
    // A type without templates gives an empty list, not an error.
    EXPECT_EQ(ids(store.list("REPORT", "")), std::vector<std::int64_t>{});
    // Listed templates come with their columns loaded, so a caller need not fetch each one again.
    EXPECT_EQ(store.list("", "SAL_OUT")[0].columns.size(), 2u);
}

TEST_F(TemplateStore, ResolveTakesTheExplicitTemplateThenTheDefaultThenTheBuiltIn) {
    const auto plain = store.create(draft("P", "SAL_OUT"));
    const auto other_target = store.create(draft("O", "PUR_IN"));
    PrintTemplate off = draft("X", "SAL_OUT");
    off.active = false;
    const auto inactive = store.create(off);

    // The third argument is the template asked for, 0 for none. A result with id 0 is the built-in
    // template, since stored ids are above 0.
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", 0).id, 0);
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", plain.id).id, plain.id);
    // A template of another target is passed over, as are an inactive one and an unknown id below.
    // A print with an outdated choice still gets a layout instead of an error.
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", other_target.id).id, 0);
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", inactive.id).id, 0);
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", 999).code, "builtin:DOC/SAL_OUT");

    const auto def = store.create(draft("D", "SAL_OUT", true));
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", 0).id, def.id);
    // The same unusable choice now ends at the target's default, because the built-in template is
    // the last resort.
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", other_target.id).id, def.id);
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", plain.id).id, plain.id);
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", def.id).columns.size(), 2u);

    // An inactive default is passed over; a removed default leaves the built-in one.
    store.set_default(inactive.id);
    // set_default accepted the inactive template and took the mark from def. With the marked
    // template unusable, resolve goes to the built-in one and does not pick another active
    // template such as plain.
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", 0).id, 0);
    store.set_default(def.id);
    store.remove(def.id);
    // Removing def cleared its mark, and the inactive template did not get it back.
    EXPECT_EQ(store.resolve("DOC", "SAL_OUT", 0).id, 0);
}
