/*
 * Reads items, units and categories into memory, so that import cells and export values are then
 * looked up without further queries. load_items fetches both tables in a single read callback,
 * then sorts and joins the copies. The two index classes own their rows, and their text maps are
 * keyed by views into those owned strings. A failed lookup comes back as a Resolved with a message
 * and id 0, so the message has to be tested before the id is used.
 */
#include "exchange/item_records.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "masterdata/master_dao.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace vantri {

namespace {

Resolved refused(std::string message) {
    Resolved r;
    r.message = std::move(message);
    return r;
}

}  // namespace

// Both tables are read in storage order and ordered here: an index walk over the code
// would look every row up by id, and the barcodes would go through a temporary sort.
std::vector<ItemRecord> load_items(const Db& db) {
    std::vector<ItemRecord> items;
    struct ListedBarcode {
        std::int64_t item_id;
        bool primary;
        std::int64_t id;
        std::string barcode;
    };
    std::vector<ListedBarcode> listed;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, R"sql(SELECT id, code, name, spec, unit, unit_id, status, is_deleted, category_id,
                            tax_rate_bp, barcode FROM item;)sql");
        while (st.step()) {
            ItemRecord& r = items.emplace_back();
            r.id = st.column_int(0);
            r.code = st.column_text(1);
            r.name = st.column_text(2);
            r.spec = st.column_text(3);
            r.unit = st.column_text(4);
            r.unit_id = st.column_int(5);
            r.status = st.column_int(6) != 0;
            r.is_deleted = st.column_int(7) != 0;
            r.category_id = st.column_int(8);
            r.tax_rate_bp = st.column_int(9);
            r.barcode = st.column_text(10);
        }
        Stmt codes(conn, R"sql(SELECT item_id, is_primary, id, barcode FROM item_barcode;)sql");
        while (codes.step()) {
            listed.push_back({codes.column_int(0), codes.column_int(1) != 0, codes.column_int(2), codes.column_text(3)});
        }
    });
    // The sort has to come before by_id is built, because that map stores positions in items.
    std::sort(items.begin(), items.end(), [](const ItemRecord& a, const ItemRecord& b) { return a.code < b.code; });
    // Per item: the primary first, then in the order written.
    std::sort(listed.begin(), listed.end(), [](const ListedBarcode& a, const ListedBarcode& b) {
        // The primary flags are swapped between the two sides to put true before false: within one
        // item, primary id 9 against plain id 3 compares (false, 9) with (true, 3), so id 9 comes
        // first.
        return std::tie(a.item_id, b.primary, a.id) < std::tie(b.item_id, a.primary, b.id);
    });
    std::unordered_map<std::int64_t, std::size_t> by_id;
    by_id.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) by_id.emplace(items[i].id, i);
    for (ListedBarcode& b : listed) {
        const auto owner = by_id.find(b.item_id);
        // A barcode whose item_id matches no loaded item is dropped. The rest are appended in
        // sorted order, which is what puts the primary first.
        if (owner != by_id.end()) items[owner->second].barcodes.push_back(std::move(b.barcode));
    }
    return items;
}

UnitIndex::UnitIndex(std::vector<gen::UnitRow> units) : units_(std::move(units)) {
    for (std::size_t i = 0; i < units_.size(); ++i) {
        // Every position is kept, not just the first, so that resolve can tell a shared name or
        // code from a unique one. The keys view strings inside units_, which must not change after
        // this.
        by_name_[units_[i].name].push_back(i);
        by_code_[units_[i].code].push_back(i);
    }
}

// A name shared by several units ends the lookup, even if the text is also some unit's code. A
// text that is one unit's name and another unit's code gives the unit with that name.
Resolved UnitIndex::resolve(std::string_view text) const {
    const auto found = [&](const std::vector<std::size_t>& at) {
        const gen::UnitRow& unit = units_[at.front()];
        return Resolved{{}, unit.id, unit.name};
    };
    if (const auto name = by_name_.find(text); name != by_name_.end()) {
        if (name->second.size() > 1) return refused("单位名称不唯一，请改为填写单位编码");
        return found(name->second);
    }
    if (const auto code = by_code_.find(text); code != by_code_.end()) {
        if (code->second.size() > 1) return refused("单位编码不唯一");
        return found(code->second);
    }
    return refused("单位「" + std::string(text) + "」不存在");
}

UnitIndex build_unit_index(Db& db) {
    return UnitIndex(MasterDao<gen::kUnitTable>(db).list());
}

UnitIndex build_unit_index(sqlite3* conn) { return UnitIndex(MasterDao<gen::kUnitTable>::list_on(conn)); }

// The member order matters: categories_ is declared first and so is filled before
// category_full_names reads it. The keys of by_path_ view strings in paths_, which must stay
// unchanged as well.
CategoryIndex::CategoryIndex(std::vector<ItemCategoryRow> categories)
    : categories_(std::move(categories)), paths_(category_full_names(categories_)) {
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        by_path_.try_emplace(paths_[i], categories_[i].id);
        by_id_.try_emplace(categories_[i].id, i);
    }
}

Resolved CategoryIndex::resolve(std::string_view text) const {
    const auto found = by_path_.find(text);
    if (found == by_path_.end()) return refused("分类路径「" + std::string(text) + "」不存在，请先在商品分类中建好");
    return Resolved{{}, found->second, {}};
}

std::string CategoryIndex::path_of(std::int64_t id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? std::string() : paths_[found->second];
}

CategoryIndex build_category_index(Db& db) { return CategoryIndex(ItemCategoryService(db).list()); }

CategoryIndex build_category_index(sqlite3* conn) { return CategoryIndex(list_categories(conn)); }

std::vector<std::string> listed_barcodes(const ItemRecord& item) {
    // An item with neither a list nor a barcode also returns here, giving an empty list and not a
    // list of one empty string.
    if (!item.barcodes.empty() || item.barcode.empty()) return item.barcodes;
    return {item.barcode};
}

std::string joined_barcodes(const ItemRecord& item) {
    if (item.barcodes.empty()) return item.barcode;
    std::string text;
    for (const std::string& barcode : item.barcodes) {
        if (!text.empty()) text += '|';
        text += barcode;
    }
    return text;
}

}  // namespace vantri
