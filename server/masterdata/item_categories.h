// The item-category tree. Each category stores its materialised path: the ids from the
// root down to itself, each followed by "/", after a leading "/" (/5/9/ for category 9
// under root 5). The subtree of a category is a prefix match on the path, the list order
// is the order of the paths' id sequences, depth and full names follow from the path, and
// a move rewrites the paths of the whole subtree in one statement.
// ItemCategoryService holds only the Db; each write is one audited write transaction and
// every refusal leaves the tree as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace vantri {

class Db;

struct ItemCategoryRow {
    std::int64_t id = 0;
    std::int64_t parent_id = 0;
    std::string name;
    std::string path;
    std::int64_t sort_order = 0;
    bool status = true;
    int depth = 1;                 // "/" count of the path minus 1, at least 1
    std::int64_t item_count = 0;   // live items directly in it; filled by list only
};

class ItemCategoryService {
public:
    explicit ItemCategoryService(Db& db) : db_(db) {}

    // NOT_FOUND for a missing or deleted parent (an inactive one is accepted).
    ItemCategoryRow create(std::int64_t parent_id, std::string name, std::int64_t sort_order, bool status);

    // Every live category in depth-first order, siblings by ascending id.
    std::vector<ItemCategoryRow> list() const;

    // CATEGORY_HAS_CHILDREN / CATEGORY_HAS_ITEMS while live subcategories or items remain.
    void remove(std::int64_t id);

    // The category's own id and those of its live descendants, in no particular order;
    // empty for 0 or for an id that names no live category.
    std::vector<std::int64_t> subtree_ids(std::int64_t id) const;

    // Replaces name, parent, sort order and status; those the form's `base` holds (keys
    // parent_id, name, sort_order, status) are settled against it as form_base.h says,
    // the category named by its stored name. A new parent moves the whole subtree
    // (INVALID_INPUT when it is the category itself or one of its descendants).
    ItemCategoryRow update(std::int64_t id, std::int64_t parent_id, std::string name, std::int64_t sort_order,
                           bool status, const nlohmann::json& base = nlohmann::json::object());

private:
    Db& db_;
};

// ItemCategoryService::list on the caller's connection, inside its transaction.
std::vector<ItemCategoryRow> list_categories(sqlite3* conn);

// Strips ASCII white space at both ends; INVALID_INPUT when empty or longer than 50
// characters (code points).
std::string normalize_category_name(std::string_view name);

// INVALID_INPUT "分类名称不能包含「/」" for a name holding "/", which would make its full
// name read as a path of two; a category keeps a stored name (stored_name) that has one.
void require_path_free_name(std::string_view name, std::string_view stored_name);

// The ids of a path in order: "/5/9/" gives {5, 9}.
std::vector<std::int64_t> category_path_ids(std::string_view path);

// Depth-first tree order: the paths' id sequences compared element by element, a prefix
// first.
bool category_order_less(const ItemCategoryRow& a, const ItemCategoryRow& b);

// The full names ("饮料/碳酸") of rows in list order, one per row.
std::vector<std::string> category_full_names(const std::vector<ItemCategoryRow>& rows);

// The category's JSON object: id, parent_id, name, full_name, path, sort_order, status,
// depth, item_count.
nlohmann::json category_to_json(const ItemCategoryRow& row, const std::string& full_name);

}  // namespace vantri
