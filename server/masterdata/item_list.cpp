/*
 * Builds the item list in three stages: the request's parameters become a filter, the filter
 * becomes one SELECT with a condition appended per filter in use, and the rows become JSON text.
 * Category ids go into the SQL as decimal integers, while barcode and keyword text is bound, so
 * values must be collected in the order of their placeholders. Items are read first and indexed by
 * id, which lets a second statement attach their barcodes.
 */
#include "masterdata/item_list.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/text/ascii_text.h"
#include "http/json_writer.h"
#include "http/request_params.h"
#include "masterdata/item_categories.h"

#include <unordered_map>
#include <vector>

namespace vantri {

namespace {

// Keeps absent and empty apart: an absent parameter sets no condition, while an empty barcode
// matches nothing and an empty q becomes "%%", which matches any text.
std::optional<std::string> query_text(const httplib::Request& req, const std::string& name) {
    if (!req.has_param(name)) return std::nullopt;
    return req.get_param_value(name);
}

// Appends ", "-joined decimal ids.
void append_ids(std::string& sql, const std::vector<std::int64_t>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += std::to_string(ids[i]);
    }
}

struct ListedItem {
    std::int64_t id = 0;
    std::string code, name, spec, unit;
    std::int64_t unit_id = 0, category_id = 0;
    std::string category_name;
    std::int64_t tax_rate_bp = 0;
    std::string barcode;
    bool status = false;
    std::vector<std::string> barcodes;
};

// The members in the sorted order the rest of the API's objects have.
std::string items_json(const std::vector<ListedItem>& items) {
    JsonWriter out;
    out.begin_array();
    for (const ListedItem& item : items) {
        out.begin_object();
        out.string_member("barcode", item.barcode);
        out.key("barcodes");
        out.begin_array();
        for (const std::string& barcode : item.barcodes) out.string(barcode);
        out.end_array();
        out.integer_member("category_id", item.category_id);
        out.string_member("category_name", item.category_name);
        out.string_member("code", item.code);
        out.integer_member("id", item.id);
        out.string_member("name", item.name);
        out.string_member("spec", item.spec);
        out.boolean_member("status", item.status);
        out.integer_member("tax_rate_bp", item.tax_rate_bp);
        out.string_member("unit", item.unit);
        out.integer_member("unit_id", item.unit_id);
        out.end_object();
    }
    out.end_array();
    return out.take();
}

}  // namespace

std::string like_pattern(std::string_view text) {
    std::string pattern = "%";
    pattern.reserve(text.size() + 2);
    for (char c : text) {
        // The backslash needs escaping too, or one in the text would escape the character after
        // it. For example, "50%" becomes "%50\%%".
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

ItemListFilter item_list_filter(const httplib::Request& req) {
    ItemListFilter filter;
    if (req.has_param("category_id")) {
        filter.category_id = query_int(req, "category_id", 0, int_policy::kLenient);
        // Read only beside category_id, since it has no meaning alone; when left out it counts as
        // 1, so subcategories are included.
        filter.include_children = query_int(req, "include_children", 1, int_policy::kLenient) != 0;
    }
    filter.barcode = query_text(req, "barcode");
    filter.q = query_text(req, "q");
    return filter;
}

std::string list_items(Db& db, const ItemListFilter& filter) {
    const std::string empty = "[]";
    std::vector<std::int64_t> categories;
    if (filter.category_id) {
        // 0 goes to the plain equality below, because subtree_ids answers it with an empty list.
        if (*filter.category_id > 0 && filter.include_children) {
            categories = ItemCategoryService(db).subtree_ids(*filter.category_id);
            // An unknown category must stop here: further down, an empty id list means no category
            // condition, and the answer would hold items of all categories.
            if (categories.empty()) return empty;
        } else {
            categories.push_back(*filter.category_id);
        }
    }
    if (filter.barcode && filter.barcode->empty()) return empty;

    // The LEFT JOIN keeps items whose category_id matches no category row, such as 0; their
    // category name is then empty.
    std::string sql = R"sql(SELECT i.id, i.code, i.name, i.spec, i.unit, i.unit_id, i.category_id,
        COALESCE(c.name, ''), i.tax_rate_bp, i.barcode, i.status
        FROM item i LEFT JOIN item_category c ON c.id = i.category_id WHERE i.is_deleted = 0)sql";
    if (categories.size() == 1) {
        sql += " AND i.category_id = " + std::to_string(categories.front());
    } else if (!categories.empty()) {
        sql += " AND i.category_id IN (";
        append_ids(sql, categories);
        sql += ")";
    }
    std::vector<std::string> params;
    if (filter.barcode) {
        // Two index lookups (item.barcode's index covers the non-empty values only) rather
        // than a test on every item.
        sql += R"sql( AND i.id IN (SELECT id FROM item WHERE barcode = ? AND barcode <> ''
            UNION SELECT item_id FROM item_barcode WHERE barcode = ?))sql";
        // One copy for each of the two placeholders just added; the keyword's four copies must
        // come after these.
        params.insert(params.end(), 2, *filter.barcode);
    }
    if (filter.q) {
        sql += R"sql( AND (i.code LIKE ? ESCAPE '\' OR i.name LIKE ? ESCAPE '\' OR i.barcode LIKE ? ESCAPE '\'
            OR EXISTS (SELECT 1 FROM item_barcode b WHERE b.item_id = i.id AND b.barcode LIKE ? ESCAPE '\')))sql";
        params.insert(params.end(), 4, like_pattern(*filter.q));
    }
    sql += " ORDER BY i.code;";

    std::vector<ListedItem> items;
    db.read([&](sqlite3* conn) {
        std::vector<std::int64_t> ids;
        std::unordered_map<std::int64_t, std::size_t> position;
        {
            Stmt st(conn, sql);
            for (std::size_t i = 0; i < params.size(); ++i) st.bind_text(static_cast<int>(i) + 1, params[i]);
            while (st.step()) {
                const std::int64_t id = st.column_int(0);
                // Recorded before the push_back, so items.size() is the index this row is about to
                // take.
                position.emplace(id, items.size());
                ids.push_back(id);
                items.push_back(ListedItem{id, st.column_text(1), st.column_text(2), st.column_text(3),
                                           st.column_text(4), st.column_int(5), st.column_int(6),
                                           st.column_text(7), st.column_int(8), st.column_text(9),
                                           st.column_int(10) != 0, {}});
            }
        }
        // Without items there are no barcodes to fetch, and items_json gives "[]".
        if (items.empty()) return;
        std::string barcode_sql = "SELECT item_id, barcode FROM item_barcode WHERE item_id IN (";
        append_ids(barcode_sql, ids);
        // Rows are appended as they arrive, so this order puts an item's primary barcode first and
        // the others by ascending id.
        barcode_sql += ") ORDER BY item_id, is_primary DESC, id;";
        Stmt st(conn, barcode_sql);
        while (st.step()) {
            const auto found = position.find(st.column_int(0));
            if (found != position.end()) items[found->second].barcodes.push_back(st.column_text(1));
        }
    });
    return items_json(items);
}

}  // namespace vantri
