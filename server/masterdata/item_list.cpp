#include "masterdata/item_list.h"

#include "core/ascii_text.h"
#include "core/db.h"
#include "core/stmt.h"
#include "masterdata/item_categories.h"

#include <unordered_map>
#include <vector>

namespace vantri {

namespace {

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

}  // namespace

std::int64_t query_int64(const httplib::Request& req, const std::string& name, std::int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    return leading_integer<std::int64_t>(req.get_param_value(name)).value_or(fallback);
}

std::string like_pattern(std::string_view text) {
    std::string pattern = "%";
    pattern.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

ItemListFilter item_list_filter(const httplib::Request& req) {
    ItemListFilter filter;
    if (req.has_param("category_id")) {
        filter.category_id = query_int64(req, "category_id", 0);
        filter.include_children = query_int64(req, "include_children", 1) != 0;
    }
    filter.barcode = query_text(req, "barcode");
    filter.q = query_text(req, "q");
    return filter;
}

nlohmann::json list_items(Db& db, const ItemListFilter& filter) {
    nlohmann::json answer = nlohmann::json::array();

    std::vector<std::int64_t> categories;
    if (filter.category_id) {
        if (*filter.category_id > 0 && filter.include_children) {
            categories = ItemCategoryService(db).subtree_ids(*filter.category_id);
            if (categories.empty()) return answer;
        } else {
            categories.push_back(*filter.category_id);
        }
    }
    if (filter.barcode && filter.barcode->empty()) return answer;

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
        sql += R"sql( AND (i.barcode = ? OR EXISTS (SELECT 1 FROM item_barcode b
            WHERE b.item_id = i.id AND b.barcode = ?)))sql";
        params.insert(params.end(), 2, *filter.barcode);
    }
    if (filter.q) {
        sql += R"sql( AND (i.code LIKE ? ESCAPE '\' OR i.name LIKE ? ESCAPE '\' OR i.barcode LIKE ? ESCAPE '\'
            OR EXISTS (SELECT 1 FROM item_barcode b WHERE b.item_id = i.id AND b.barcode LIKE ? ESCAPE '\')))sql";
        params.insert(params.end(), 4, like_pattern(*filter.q));
    }
    sql += " ORDER BY i.code;";

    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, std::size_t> position;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, sql);
        for (std::size_t i = 0; i < params.size(); ++i) st.bind_text(static_cast<int>(i) + 1, params[i]);
        while (st.step()) {
            const std::int64_t id = st.column_int(0);
            position.emplace(id, ids.size());
            ids.push_back(id);
            answer.push_back({{"id", id},
                              {"code", st.column_text(1)},
                              {"name", st.column_text(2)},
                              {"spec", st.column_text(3)},
                              {"unit", st.column_text(4)},
                              {"unit_id", st.column_int(5)},
                              {"category_id", st.column_int(6)},
                              {"category_name", st.column_text(7)},
                              {"tax_rate_bp", st.column_int(8)},
                              {"barcode", st.column_text(9)},
                              {"status", st.column_int(10) != 0},
                              {"barcodes", nlohmann::json::array()}});
        }
    });
    if (ids.empty()) return answer;

    std::string barcode_sql = "SELECT item_id, barcode FROM item_barcode WHERE item_id IN (";
    append_ids(barcode_sql, ids);
    barcode_sql += ") ORDER BY item_id, is_primary DESC, id;";
    std::vector<nlohmann::json*> barcode_lists;
    barcode_lists.reserve(ids.size());
    for (nlohmann::json& item : answer) barcode_lists.push_back(&item["barcodes"]);
    db.read([&](sqlite3* conn) {
        Stmt st(conn, barcode_sql);
        while (st.step()) {
            const auto found = position.find(st.column_int(0));
            if (found != position.end()) barcode_lists[found->second]->push_back(st.column_text(1));
        }
    });
    return answer;
}

}  // namespace vantri
