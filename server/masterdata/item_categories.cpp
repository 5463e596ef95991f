/*
 * Keeps item categories as a tree in which a row stores its parent's id and a path of ids from the
 * root down to itself, such as /5/9/. Depth, order, full names and subtree searches are all worked
 * out from the path, so a move must rewrite the paths of the whole subtree. Changes run in one
 * write transaction with their checks and audit row. Full names are built in one pass that needs
 * parents before children, the order list_categories returns.
 */
#include "masterdata/item_categories.h"

#include "masterdata/form_base.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/request_context.h"
#include "core/text/ascii_text.h"
#include "core/text/utf8_text.h"
#include "masterdata/dao_support.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace vantri {

namespace {

// Counted in code points, not bytes: 50 Chinese characters pass although they take 150 bytes in
// UTF-8.
constexpr std::size_t kMaxNameChars = 50;

// A path has one slash more than it has ids: /5/ gives 1 and /5/9/ gives 2. The lower bound keeps
// an empty path at depth 1.
int path_depth(std::string_view path) {
    const auto slashes = std::count(path.begin(), path.end(), '/');
    return static_cast<int>(std::max<std::ptrdiff_t>(slashes - 1, 1));
}

// The closing slash is what makes prefix searches exact: /5/ is no prefix of /51/, while /5 would
// be.
std::string child_path(std::string_view parent_path, std::int64_t id) {
    return std::string(parent_path) + std::to_string(id) + "/";
}

// The row from the columns id, parent_id, name, path, sort_order, status.
ItemCategoryRow category_of(const Stmt& st) {
    ItemCategoryRow row;
    row.id = st.column_int(0);
    row.parent_id = st.column_int(1);
    row.name = st.column_text(2);
    row.path = st.column_text(3);
    row.sort_order = st.column_int(4);
    row.status = st.column_int(5) != 0;
    row.depth = path_depth(row.path);
    return row;
}

// Throws instead of returning an empty result, so callers go on only with a live row.
ItemCategoryRow load_category(sqlite3* conn, std::int64_t id) {
    Stmt st(conn, R"sql(SELECT id, parent_id, name, path, sort_order, status FROM item_category
                        WHERE id = ? AND is_deleted = 0;)sql");
    st.bind_int(1, id);
    if (!st.step()) throw AppError("NOT_FOUND", "商品分类不存在或已删除");
    return category_of(st);
}

// The path below which a category with this parent lives: "/" for a root, else the
// parent's path (NOT_FOUND when the parent is missing or deleted).
std::string parent_path(sqlite3* conn, std::int64_t parent_id) {
    return parent_id == 0 ? std::string("/") : load_category(conn, parent_id).path;
}

// An update passes its own id as exclude_id, or a category keeping its name would clash with
// itself; create passes 0. Roots share parent_id 0 and so are siblings of one another. A deleted
// category's name is free again.
void ensure_sibling_name_free(sqlite3* conn, std::int64_t parent_id, const std::string& name,
                              std::int64_t exclude_id) {
    Stmt st(conn, R"sql(SELECT 1 FROM item_category WHERE parent_id = ? AND name = ? AND is_deleted = 0
                        AND id <> ? LIMIT 1;)sql");
    st.bind_int(1, parent_id).bind_text(2, name).bind_int(3, exclude_id);
    if (st.step()) throw AppError("DUPLICATE_NAME", "同一级下已存在分类「" + name + "」");
}

std::int64_t count_of(sqlite3* conn, std::string_view sql, std::int64_t id) {
    Stmt st(conn, sql);
    st.bind_int(1, id);
    // COUNT without GROUP BY yields one row even when nothing matches, so the result of step is
    // not tested.
    st.step();
    return st.column_int(0);
}

}  // namespace

std::string normalize_category_name(std::string_view name) {
    std::string trimmed(trim(name));
    if (trimmed.empty()) throw AppError("INVALID_INPUT", "分类名称不能为空");
    // The length is checked after trimming, so blanks around a name do not use up its 50
    // characters.
    if (count_code_points(trimmed) > kMaxNameChars) throw AppError("INVALID_INPUT", "分类名称最多 50 个字符");
    return trimmed;
}

// Full names are joined with "/", so a root named A/B would read the same as B under A. A name
// already stored with a slash passes while it is unchanged, which keeps such a category editable.
void require_path_free_name(std::string_view name, std::string_view stored_name) {
    if (name.find('/') != std::string_view::npos && name != stored_name) {
        throw AppError("INVALID_INPUT", "分类名称不能包含「/」");
    }
}

std::vector<std::int64_t> category_path_ids(std::string_view path) {
    std::vector<std::int64_t> ids;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // The slashes at both ends make empty pieces, which are skipped: /5/12/ gives 5 and 12,
        // and an empty path gives no ids.
        if (end > start) {
            std::int64_t value = 0;
            // The result code is not looked at: a piece that is not a number, or is too large,
            // counts as 0.
            std::from_chars(path.data() + start, path.data() + end, value);
            ids.push_back(value);
        }
        start = end + 1;
    }
    return ids;
}

// Ids are compared as numbers, so /9/ comes before /10/, which text order would reverse. A
// parent's ids are a prefix of its descendants' ids, so it sorts before them and each subtree
// stays together. The sort_order field plays no part here.
bool category_order_less(const ItemCategoryRow& a, const ItemCategoryRow& b) {
    const std::vector<std::int64_t> left = category_path_ids(a.path);
    const std::vector<std::int64_t> right = category_path_ids(b.path);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

std::vector<std::string> category_full_names(const std::vector<ItemCategoryRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    // The keys are views of the paths inside rows, which must not change while the map is in use.
    // Should a path occur twice, the first row keeps it.
    std::unordered_map<std::string_view, std::size_t> first_with_path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view path = rows[i].path;
        first_with_path.try_emplace(path, i);
        std::string full = rows[i].name;
        // The parent's path: the path cut after its last "/" but one (/5/9/ gives /5/).
        const std::size_t cut = path.size() >= 2 ? path.rfind('/', path.size() - 2) : std::string_view::npos;
        // For a root such as /5/ the cut falls on the first slash, leaving only "/", so its full
        // name is its own name.
        if (cut != std::string_view::npos && cut + 1 > 1) {
            const auto parent = first_with_path.find(path.substr(0, cut + 1));
            // Only rows before this one have an entry in names. A row whose parent is absent or
            // comes later keeps its bare name.
            if (parent != first_with_path.end() && parent->second < i) {
                full = names[parent->second] + "/" + rows[i].name;
            }
        }
        names.push_back(std::move(full));
    }
    return names;
}

nlohmann::json category_to_json(const ItemCategoryRow& row, const std::string& full_name) {
    return {{"id", row.id},
            {"parent_id", row.parent_id},
            {"name", row.name},
            {"full_name", full_name},
            {"path", row.path},
            {"sort_order", row.sort_order},
            {"status", row.status},
            {"depth", row.depth},
            {"item_count", row.item_count}};
}

ItemCategoryRow ItemCategoryService::create(std::int64_t parent_id, std::string name,
                                            std::int64_t sort_order, bool status) {
    ItemCategoryRow row;
    row.parent_id = parent_id;
    row.name = normalize_category_name(name);
    // There is no stored name to excuse a slash, so a new category may not have one.
    require_path_free_name(row.name, {});
    row.sort_order = sort_order;
    row.status = status;
    db_.write([&](sqlite3* conn) {
        // The parent is read inside the write transaction, so it cannot be moved or deleted
        // between this read and the insert, which would leave the new path wrong.
        const std::string base = parent_path(conn, parent_id);
        ensure_sibling_name_free(conn, parent_id, row.name, 0);
        // The id is made before the insert because the path contains it: under /5/, id 9 is stored
        // with /5/9/.
        row.id = generate_id();
        row.path = child_path(base, row.id);
        row.depth = path_depth(row.path);
        const Stamp stamp = current_stamp();
        Stmt insert(conn, R"sql(INSERT INTO item_category (id, parent_id, name, path, sort_order, status,
                                is_deleted, created_at, created_by, updated_at, updated_by)
                                VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?);)sql");
        insert.bind_int(1, row.id)
            .bind_int(2, row.parent_id)
            .bind_text(3, row.name)
            .bind_text(4, row.path)
            .bind_int(5, row.sort_order)
            .bind_int(6, row.status ? 1 : 0);
        bind_created_stamp(insert, 7, stamp);
        insert.run();
        audit(conn, "create", "item_category", row.id, row.name);
    });
    return row;
}

// Settles the sent values against the form's base, checks the outcome, moves the subtree if the
// parent changed, then writes the row. A field that the base does not hold is written as sent.
ItemCategoryRow ItemCategoryService::update(std::int64_t id, std::int64_t parent_id, std::string name,
                                            std::int64_t sort_order, bool status, const nlohmann::json& base) {
    std::string shown_name;
    const bool name_has_base = read_form_base(base, "name", shown_name);
    // Compared before any trimming, so an old name that the rules would now refuse still counts as
    // untouched.
    const bool name_kept = name_has_base && name == shown_name;
    // A name left as the form showed it is the stored one, whatever the rules say of it.
    std::string clean_name = name_kept ? name : normalize_category_name(name);
    ItemCategoryRow row;
    db_.write([&](sqlite3* conn) {
        row = load_category(conn, id);
        if (name_kept) {
            // The name is taken from the stored row, not from the form, so another user's rename
            // meanwhile is kept.
            clean_name = row.name;
        } else if (name_has_base && row.name != shown_name) {
            refuse_stale_form(row.name);
        }
        std::int64_t shown = 0;
        // Settling comes before the sibling and move checks so that they test the values that will
        // be written.
        if (read_form_base(base, "parent_id", shown)) settle_form_field(parent_id, shown, row.parent_id, row.name);
        if (read_form_base(base, "sort_order", shown)) settle_form_field(sort_order, shown, row.sort_order, row.name);
        bool shown_status = true;
        if (read_form_base(base, "status", shown_status)) settle_form_field(status, shown_status, row.status, row.name);
        require_path_free_name(clean_name, row.name);
        ensure_sibling_name_free(conn, parent_id, clean_name, id);
        if (parent_id != row.parent_id) {
            const std::string base = parent_path(conn, parent_id);
            // This catches the category itself as well as its descendants: for /5/, both the new
            // parent /5/ and the new parent /5/9/ begin with its path. Such a move would cut the
            // subtree off from the root.
            if (base.starts_with(row.path)) {
                throw AppError("INVALID_INPUT", "不能把分类移动到自己的下级");
            }
            // Copied because row.path is overwritten next, while the old path is still needed to
            // find the descendants.
            const std::string old_path = row.path;
            row.path = child_path(base, id);
            // The old prefix is swapped for the new one. Moving /5/9/ under /7/ turns /5/9/12/
            // into /7/9/12/: substr counts from 1, so with an old length of 5 it starts at 6 and
            // keeps "12/". Deleted descendants are rewritten too. The moved row matches the
            // pattern itself and is left to the update below.
            Stmt(conn, R"sql(UPDATE item_category SET path = ? || substr(path, ?)
                             WHERE path LIKE ? AND id <> ?;)sql")
                .bind_text(1, row.path)
                .bind_int(2, static_cast<std::int64_t>(old_path.size()) + 1)
                .bind_text(3, old_path + "%")
                .bind_int(4, id)
                .run();
        }
        row.parent_id = parent_id;
        row.name = clean_name;
        row.sort_order = sort_order;
        row.status = status;
        row.depth = path_depth(row.path);
        const Stamp stamp = current_stamp();
        Stmt change(conn, R"sql(UPDATE item_category SET parent_id = ?, name = ?, path = ?, sort_order = ?,
                                status = ?, updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;)sql");
        change.bind_int(1, row.parent_id)
            .bind_text(2, row.name)
            .bind_text(3, row.path)
            .bind_int(4, row.sort_order)
            .bind_int(5, row.status ? 1 : 0);
        // The stamp takes parameters 6 and 7, so the id follows at 8. Descendants whose paths were
        // rewritten keep their own stamps.
        bind_updated_stamp(change, 6, stamp);
        change.bind_int(8, id).run();
        audit(conn, "update", "item_category", id, row.name);
    });
    return row;
}

void ItemCategoryService::remove(std::int64_t id) {
    db_.write([&](sqlite3* conn) {
        const ItemCategoryRow row = load_category(conn, id);
        // Looking at direct children is enough, because this same rule keeps a category from being
        // removed while a live child stands between it and deeper ones.
        if (count_of(conn, R"sql(SELECT COUNT(*) FROM item_category WHERE parent_id = ? AND is_deleted = 0;)sql",
                     id) > 0) {
            throw AppError("CATEGORY_HAS_CHILDREN", "该分类下还有子分类，请先处理子分类");
        }
        if (count_of(conn, R"sql(SELECT COUNT(*) FROM item WHERE category_id = ? AND is_deleted = 0;)sql", id) > 0) {
            throw AppError("CATEGORY_HAS_ITEMS", "该分类下还有商品，请先移走商品");
        }
        // Both counts run in the same transaction as the deletion, so no child or item can be
        // added in between.
        soft_delete(conn, "item_category", id);
        audit(conn, "delete", "item_category", id, row.name);
    });
}

std::vector<std::int64_t> ItemCategoryService::subtree_ids(std::int64_t id) const {
    std::vector<std::int64_t> ids;
    // No category has the id 0, which stands for the missing parent of a root, so the query is
    // spared.
    if (id == 0) return ids;
    db_.read([&](sqlite3* conn) {
        std::string path;
        {
            Stmt st(conn, R"sql(SELECT path FROM item_category WHERE id = ? AND is_deleted = 0;)sql");
            st.bind_int(1, id);
            if (!st.step()) return;
            path = st.column_text(0);
        }
        // The % also matches nothing, so the category's own id is in the result along with its
        // live descendants.
        Stmt st(conn, R"sql(SELECT id FROM item_category WHERE path LIKE ? AND is_deleted = 0;)sql");
        st.bind_text(1, path + "%");
        while (st.step()) ids.push_back(st.column_int(0));
    });
    return ids;
}

std::vector<ItemCategoryRow> ItemCategoryService::list() const {
    std::vector<ItemCategoryRow> rows;
    db_.read([&](sqlite3* conn) { rows = list_categories(conn); });
    return rows;
}

std::vector<ItemCategoryRow> list_categories(sqlite3* conn) {
    std::vector<ItemCategoryRow> rows;
    // The count covers items filed directly in the category, not those of its subcategories. As a
    // subquery it gives 0 for a category without items, where an inner join would drop the row.
    Stmt st(conn, R"sql(SELECT c.id, c.parent_id, c.name, c.path, c.sort_order, c.status,
                        (SELECT COUNT(*) FROM item i WHERE i.category_id = c.id AND i.is_deleted = 0)
                        FROM item_category c WHERE c.is_deleted = 0;)sql");
    while (st.step()) {
        ItemCategoryRow row = category_of(st);
        row.item_count = st.column_int(6);
        rows.push_back(std::move(row));
    }
    // Sorted here because ordering by the path column in SQL would compare text and put /10/
    // before /9/.
    std::sort(rows.begin(), rows.end(), category_order_less);
    return rows;
}

}  // namespace vantri
