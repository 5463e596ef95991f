// The item list behind GET /api/items: every live item matching optional filters by
// category (with or without its subcategories), by exact barcode and by keyword, each with
// its category name and all its barcodes, in code order and without paging. It costs two
// statements in one read transaction whatever the number of items (plus a subtree
// lookup): the barcodes of the whole answer come from one IN query joined through a hash
// map. The answer's JSON text is written directly, as the tree's text would be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vantri {

class Db;

struct ItemListFilter {
    std::optional<std::int64_t> category_id;  // 0 = items without a category
    bool include_children = true;             // with a positive category_id
    std::optional<std::string> barcode;       // exact, untrimmed; empty matches nothing
    std::optional<std::string> q;             // substring of code, name or any barcode
};

// "%" + text with "\", "%" and "_" escaped by "\" + "%": a LIKE pattern (ESCAPE '\') that
// matches the text literally anywhere.
std::string like_pattern(std::string_view text);

// The filter of the query parameters category_id, include_children, barcode and q.
ItemListFilter item_list_filter(const httplib::Request& req);

// The JSON text of the array of the matching items.
std::string list_items(Db& db, const ItemListFilter& filter);

}  // namespace vantri
