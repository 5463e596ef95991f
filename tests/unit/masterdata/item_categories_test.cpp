/*
 * Exercises the item category service directly on a test database, with no HTTP in between. Tests
 * build a small tree through the service, change it, and read the outcome back from the returned
 * row, from SQL on the stored tables, and from the service's own listing flattened to text. Items
 * are inserted by plain SQL, so item counts and the delete guards can be tested without the item
 * code. Ids come from the database, so expected paths are assembled from the ids that creation
 * returned. The last test needs no database and feeds hand-made rows to the naming helpers.
 */
#include "masterdata/item_categories.h"

#include "item_fixture.h"

#include <algorithm>
#include <vector>

using namespace vantri;
using Strings = std::vector<std::string>;

namespace {

class ItemCategories : public test::ItemDbTest {
protected:
    // Initialised from the inherited db_, which already exists here because base classes are
    // constructed before a derived class's members.
    ItemCategoryService service_{db_};

    // A parent of 0 puts the category at the top level, and the status is always enabled. The
    // returned row is a copy from the time of creation, so its path goes stale once the category
    // or an ancestor moves.
    ItemCategoryRow add(const std::string& name, std::int64_t parent = 0, std::int64_t sort_order = 0) {
        return service_.create(parent, name, sort_order, true);
    }
    // Reads the stored column with no is_deleted condition, so it also answers for deleted
    // categories.
    std::string path_of(std::int64_t id) const {
        return text("SELECT path FROM item_category WHERE id = " + std::to_string(id) + ";");
    }
    // The listed categories as "full_name depth item_count".
    Strings listed() const {
        // The names are matched to rows by index, so category_full_names has to return one name
        // per row in the same order as the list.
        const std::vector<ItemCategoryRow> list = service_.list();
        const Strings full = category_full_names(list);
        Strings out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.push_back(full[i] + " " + std::to_string(list[i].depth) + " " + std::to_string(list[i].item_count));
        }
        return out;
    }
    // Sorted so that the comparisons don't depend on the order in which subtree_ids returns the
    // ids.
    std::vector<std::int64_t> subtree(std::int64_t id) const {
        std::vector<std::int64_t> ids = service_.subtree_ids(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// One path segment: 7 gives "7/", so category 9 under top-level category 7 has the path "/" + "7/"
// + "9/", that is "/7/9/".
std::string slash(std::int64_t id) { return std::to_string(id) + "/"; }

}  // namespace

TEST_F(ItemCategories, CreateTrimsTheNameAndDerivesPathAndDepthFromTheParent) {
    const ItemCategoryRow drinks = add("  饮料  ");
    EXPECT_EQ(drinks.name, "饮料");
    EXPECT_EQ(drinks.path, "/" + slash(drinks.id));
    EXPECT_EQ(drinks.depth, 1);

    const ItemCategoryRow soda = add("碳酸", drinks.id);
    EXPECT_EQ(soda.path, drinks.path + slash(soda.id));
    EXPECT_EQ(soda.depth, 2);
    EXPECT_EQ(path_of(soda.id), soda.path);
    EXPECT_EQ(listed(), (Strings{"饮料 1 0", "饮料/碳酸 2 0"}));
    // The SQL compares entity_id with the new id and yields 1 on a match, so the expected text
    // needs no generated id. The trailing "|" is followed by an empty detail.
    EXPECT_EQ(rows("SELECT action, entity, entity_id = " + std::to_string(soda.id) +
                   ", entity_no, detail FROM audit_log ORDER BY id DESC LIMIT 1;"),
              (Strings{"create|item_category|1|碳酸|"}));
}

TEST_F(ItemCategories, NamesAreCheckedForLengthBlanksAndSiblings) {
    // Fifty characters of three UTF-8 bytes each make 150 bytes, so this name is accepted only if
    // the limit counts characters and not bytes.
    const std::string fifty = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "字";
        return s;
    }();
    EXPECT_EQ(add(fifty).name, fifty);
    EXPECT_EQ(test::app_error_of([&] { add(fifty + "字"); }), "INVALID_INPUT 分类名称最多 50 个字符");
    // Nothing is left of this name after trimming, so it counts as empty.
    EXPECT_EQ(test::app_error_of([&] { add(" \t\v\f\r\n"); }), "INVALID_INPUT 分类名称不能为空");
    // The ideographic space is not trimmed.
    EXPECT_EQ(add("\xE3\x80\x80茶").name, "\xE3\x80\x80茶");

    const ItemCategoryRow a = add("A");
    const ItemCategoryRow b = add("B");
    // The sibling check runs on the trimmed name, so " A " collides with the existing "A".
    EXPECT_EQ(test::app_error_of([&] { add(" A "); }), "DUPLICATE_NAME 同一级下已存在分类「A」");
    add("子", a.id);
    add("子", b.id);  // the same name under another parent
    EXPECT_EQ(test::app_error_of([&] { add("子", a.id); }), "DUPLICATE_NAME 同一级下已存在分类「子」");
    // An update is held to the same rule as a creation: B may not take the name of its top-level
    // sibling A.
    EXPECT_EQ(test::app_error_of([&] { service_.update(b.id, 0, "A", 0, true); }),
              "DUPLICATE_NAME 同一级下已存在分类「A」");
    // The check has to leave out the row being updated, or saving a category without renaming it
    // would fail as a duplicate of itself.
    service_.update(b.id, 0, "B", 5, false);  // keeping one's own name

    const ItemCategoryRow gone = add("旧");
    service_.remove(gone.id);
    add("旧");  // a deleted category's name is free again
}

TEST_F(ItemCategories, AMissingParentIsNotFound) {
    const ItemCategoryRow gone = add("旧");
    service_.remove(gone.id);
    // An id that was never created and the id of a deleted category must be refused alike.
    for (std::int64_t parent : {std::int64_t{424242}, gone.id}) {
        EXPECT_EQ(test::app_error_of([&] { add("新", parent); }), "NOT_FOUND 商品分类不存在或已删除");
    }
    EXPECT_EQ(test::app_error_of([&] { service_.update(gone.id, 0, "x", 0, true); }), "NOT_FOUND 商品分类不存在或已删除");
    EXPECT_EQ(test::app_error_of([&] { service_.remove(gone.id); }), "NOT_FOUND 商品分类不存在或已删除");
}

TEST_F(ItemCategories, MovingUnderItselfOrADescendantIsRefusedAndChangesNothing) {
    const ItemCategoryRow root = add("根");
    const ItemCategoryRow mid = add("中", root.id);
    const ItemCategoryRow leaf = add("叶", mid.id);
    // The snapshot holds updated_at, and the audit count is taken beside it, so a refused move
    // that still stamped a row or logged an entry would show.
    const Strings before = rows("SELECT id, parent_id, name, path, updated_at FROM item_category ORDER BY id;");
    const std::int64_t audits = scalar("SELECT COUNT(*) FROM audit_log;");

    // The targets are the category itself, its child and its grandchild, so the check has to reach
    // the whole subtree and not just the direct children.
    for (std::int64_t target : {root.id, mid.id, leaf.id}) {
        EXPECT_EQ(test::app_error_of([&] { service_.update(root.id, target, "根", 0, true); }),
                  "INVALID_INPUT 不能把分类移动到自己的下级");
    }
    EXPECT_EQ(test::app_error_of([&] { service_.update(mid.id, leaf.id, "中", 0, true); }),
              "INVALID_INPUT 不能把分类移动到自己的下级");
    EXPECT_EQ(rows("SELECT id, parent_id, name, path, updated_at FROM item_category ORDER BY id;"), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), audits);
}

TEST_F(ItemCategories, AMoveRewritesThePathsAndDepthsOfTheWholeSubtree) {
    const ItemCategoryRow a = add("甲");
    const ItemCategoryRow b = add("乙");
    const ItemCategoryRow mid = add("中", a.id);
    const ItemCategoryRow leaf = add("叶", mid.id);
    // Deleted before the move, so the test can see whether the path rewrite reaches deleted rows
    // as well.
    const ItemCategoryRow gone = add("删", mid.id);
    service_.remove(gone.id);

    // A move is an update with another parent. With ids 1 to 4 for 甲, 乙, 中 and 叶, the leaf's path
    // goes from "/1/3/4/" to "/2/3/4/".
    const ItemCategoryRow moved = service_.update(mid.id, b.id, "中", 0, true);
    EXPECT_EQ(moved.path, b.path + slash(mid.id));
    EXPECT_EQ(moved.depth, 2);
    EXPECT_EQ(path_of(mid.id), b.path + slash(mid.id));
    EXPECT_EQ(path_of(leaf.id), b.path + slash(mid.id) + slash(leaf.id));
    EXPECT_EQ(path_of(gone.id), b.path + slash(mid.id) + slash(gone.id));  // deleted rows move too
    EXPECT_EQ(listed(), (Strings{"甲 1 0", "乙 1 0", "乙/中 2 0", "乙/中/叶 3 0"}));

    // To the root: depth 1 and every descendant one level up.
    service_.update(mid.id, 0, "中", 0, true);
    EXPECT_EQ(path_of(mid.id), "/" + slash(mid.id));
    EXPECT_EQ(path_of(leaf.id), "/" + slash(mid.id) + slash(leaf.id));
    EXPECT_EQ(listed(), (Strings{"甲 1 0", "乙 1 0", "中 1 0", "中/叶 2 0"}));
    // The descendants keep their parent and stamps; only the moved row is audited.
    EXPECT_EQ(scalar("SELECT parent_id FROM item_category WHERE id = " + std::to_string(leaf.id) + ";"), mid.id);
    // The newest audit entry names the moved category, so no entry for a descendant was written
    // after it.
    EXPECT_EQ(text("SELECT action || ' ' || entity_no FROM audit_log ORDER BY id DESC LIMIT 1;"), "update 中");
}

TEST_F(ItemCategories, RenamingOrReorderingLeavesEveryPath) {
    const ItemCategoryRow a = add("甲");
    const ItemCategoryRow child = add("子", a.id);
    const Strings before = rows("SELECT id, path FROM item_category ORDER BY id;");
    // Paths are made of ids, not names, so a new name, sort order or status under the same parent
    // has no reason to touch them.
    const ItemCategoryRow renamed = service_.update(a.id, 0, " 丙 ", 9, false);
    EXPECT_EQ(renamed.name, "丙");
    EXPECT_EQ(rows("SELECT id, path FROM item_category ORDER BY id;"), before);
    EXPECT_EQ(text("SELECT name || ' ' || sort_order || ' ' || status FROM item_category WHERE id = " +
                   std::to_string(a.id) + ";"),
              "丙 9 0");
    // A status change applies to the category alone.
    EXPECT_EQ(scalar("SELECT status FROM item_category WHERE id = " + std::to_string(child.id) + ";"), 1);
}

TEST_F(ItemCategories, RemoveNeedsAnEmptyCategory) {
    const ItemCategoryRow parent = add("父");
    const ItemCategoryRow child = add("子", parent.id);
    EXPECT_EQ(test::app_error_of([&] { service_.remove(parent.id); }),
              "CATEGORY_HAS_CHILDREN 该分类下还有子分类，请先处理子分类");

    plant_item(1, "I1", "在售", child.id);
    // This deleted item sits directly in the parent and must not block the parent's removal
    // further down.
    plant_item(2, "I2", "已删", parent.id, "", 1);
    EXPECT_EQ(test::app_error_of([&] { service_.remove(child.id); }), "CATEGORY_HAS_ITEMS 该分类下还有商品，请先移走商品");
    exec("UPDATE item SET is_deleted = 1 WHERE id = 1;");

    // The order matters: the parent is refused for as long as the child is live.
    service_.remove(child.id);
    service_.remove(parent.id);  // only a deleted item and a deleted child are left
    // Removal only marks the rows, so both categories are still in the table.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_category WHERE is_deleted = 1;"), 2);
    EXPECT_EQ(text("SELECT action || ' ' || entity_no FROM audit_log ORDER BY id DESC LIMIT 1;"), "delete 父");
    EXPECT_TRUE(service_.list().empty());
}

TEST_F(ItemCategories, TheListIsDepthFirstWithSiblingsByIdAndCountsDirectItems) {
    // The sort orders run against the id order here and among the children below. 一 has 9 and 二
    // has 1, yet 一 is expected first.
    const ItemCategoryRow first = add("一", 0, 9);
    const ItemCategoryRow second = add("二", 0, 1);
    const ItemCategoryRow second_child = add("二一", second.id);
    const ItemCategoryRow first_child = add("一一", first.id, 5);
    add("一二", first.id, 0);
    add("一一一", first_child.id);
    plant_item(1, "I1", "a", first.id);
    plant_item(2, "I2", "b", first_child.id);
    plant_item(3, "I3", "c", first_child.id);
    plant_item(4, "I4", "d", first_child.id, "", 1);
    plant_item(5, "I5", "e", second_child.id);
    // 一一 counts its two live items and not the deleted I4. 一 shows 1 and not 3, because items of
    // subcategories are left out.
    EXPECT_EQ(listed(), (Strings{"一 1 1", "一/一一 2 2", "一/一一/一一一 3 0", "一/一二 2 0", "二 1 0", "二/二一 2 1"}));
}

TEST_F(ItemCategories, SubtreeIdsAreTheCategoryAndItsLiveDescendants) {
    const ItemCategoryRow root = add("根");
    const ItemCategoryRow a = add("甲", root.id);
    const ItemCategoryRow b = add("乙", root.id);
    const ItemCategoryRow a1 = add("甲一", a.id);
    const ItemCategoryRow gone = add("删", b.id);
    service_.remove(gone.id);
    std::vector<std::int64_t> all = {root.id, a.id, b.id, a1.id};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(subtree(root.id), all);
    EXPECT_EQ(subtree(a1.id), (std::vector<std::int64_t>{a1.id}));
    EXPECT_TRUE(subtree(gone.id).empty());
    EXPECT_TRUE(subtree(424242).empty());
    // As a parent, 0 means the top level, but as a subtree id it gives nothing rather than the
    // whole tree.
    EXPECT_TRUE(subtree(0).empty());
}

TEST(CategoryFullNames, ARowWhoseParentIsNotListedKeepsItsOwnName) {
    // Only names and paths are filled in, so the full names must be worked out from the paths.
    // "/5/9/" finds its parent "/5/" in the list, while "/7/8/" has no row for 7 and stays a bare
    // name.
    std::vector<ItemCategoryRow> rows(3);
    rows[0].name = "甲";
    rows[0].path = "/5/";
    rows[1].name = "乙";
    rows[1].path = "/5/9/";
    rows[2].name = "孤";
    rows[2].path = "/7/8/";
    EXPECT_EQ(category_full_names(rows), (Strings{"甲", "甲/乙", "孤"}));
    EXPECT_EQ(category_path_ids("/5/90/7/"), (std::vector<std::int64_t>{5, 90, 7}));
}
