// What an item import and the item export read of the database before they start: every
// item (deleted ones included, so a code or barcode they hold is not handed out again)
// with its barcode list, the live units by name and by code, and the live categories by
// their display path (食品/饮料/果汁). Each is a snapshot loaded in one read transaction;
// lookups are hash maps, so an import stays linear in its rows.
#pragma once

#include "masterdata/gen/master_tables.h"
#include "masterdata/item_categories.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct ItemRecord {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::string spec;
    std::string barcode;
    std::string unit;
    std::int64_t unit_id = 0;
    std::int64_t category_id = 0;
    std::int64_t tax_rate_bp = 0;
    bool status = true;
    bool is_deleted = false;
    std::vector<std::string> barcodes;  // primary first; empty when it has no list
};

// Every item row ordered by code, each with its barcode list.
std::vector<ItemRecord> load_items(const Db& db);

// The item's barcodes as its export cell shows them: the list joined by "|", or its
// barcode field when it has no list.
std::string joined_barcodes(const ItemRecord& item);

// The item's barcodes as a list: its list, or its barcode field alone when it has no list
// (empty when that is empty too).
std::vector<std::string> listed_barcodes(const ItemRecord& item);

// A cell resolved to a record: `message` is empty on success, else the problem.
struct Resolved {
    std::string message;
    std::int64_t id = 0;
    std::string name;  // units: the unit's own name
};

class UnitIndex {
public:
    explicit UnitIndex(std::vector<gen::UnitRow> units);
    // By name first (several: "单位名称不唯一，请改为填写单位编码"), then by code
    // (several: "单位编码不唯一"); neither: "单位「text」不存在".
    Resolved resolve(std::string_view text) const;

private:
    std::vector<gen::UnitRow> units_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_name_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_code_;
};

// The live units, disabled ones included; on a connection, inside the caller's
// transaction.
UnitIndex build_unit_index(Db& db);
UnitIndex build_unit_index(sqlite3* conn);

class CategoryIndex {
public:
    explicit CategoryIndex(std::vector<ItemCategoryRow> categories);
    // The category whose display path is the text byte for byte, else
    // "分类路径「text」不存在，请先在商品分类中建好".
    Resolved resolve(std::string_view text) const;
    // The display path of a live category; empty for 0 or any other id.
    std::string path_of(std::int64_t id) const;

private:
    std::vector<ItemCategoryRow> categories_;
    std::vector<std::string> paths_;  // parallel to categories_
    std::unordered_map<std::string_view, std::int64_t> by_path_;  // the first in list order wins
    std::unordered_map<std::int64_t, std::size_t> by_id_;
};

CategoryIndex build_category_index(Db& db);
CategoryIndex build_category_index(sqlite3* conn);

}  // namespace vantri
