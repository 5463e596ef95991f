// The item rows of a master-data import: validate_item_rows checks every row of the sheet
// against the snapshot of items, units and categories and collects every problem (row,
// caption, reason) without touching the database; write_item_rows writes rows that passed,
// inside the import's write transaction. A row is matched to an existing item by its code
// alone (byte for byte); an empty cell leaves the stored value (or the new item's default)
// as it is, and so does a cell of a matched item that reads as the export writes that
// item's value or gives the value stored (master_cells.h), so an exported file always
// imports back unchanged, and a row that changes nothing is neither written nor counted.
#pragma once

#include "exchange/column_map.h"
#include "exchange/import_report.h"
#include "exchange/item_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vantri {

struct ItemImportRow {
    int row = 0;
    std::string code;
    const ItemRecord* match = nullptr;  // none: a new item
    std::optional<std::string> name;
    std::optional<std::string> spec;
    std::optional<std::int64_t> unit_id;
    std::string unit_text;  // the cell that named it, resolved again (and named) when the row is written
    std::optional<std::int64_t> category_id;
    std::string category_text;  // the path that named it, resolved again when the row is written
    std::optional<std::vector<std::string>> barcodes;
    std::optional<std::int64_t> tax_rate_bp;
    std::optional<bool> status;
};

// One entry per sheet row, in sheet order, whether or not it had problems; the problems go
// into `report`. The rows point into `items`, which must outlive them.
std::vector<ItemImportRow> validate_item_rows(const SheetTable& sheet, const ColumnMap& columns,
                                              const std::vector<ItemRecord>& items, const UnitIndex& units,
                                              const CategoryIndex& categories, ImportReport& report);

// Updates matched items and inserts new ones in sheet order, replacing the barcode list of
// each row that gives barcodes, and counts them in `report`. A matched item is written as
// it is stored at this moment with only the row's given cells changed, so an edit saved
// since validation survives in every other field. What a row relies on is looked up again
// on the write's connection: a unit or category that its cell resolves to otherwise now
// (deleted, renamed, moved, given a namesake) is IMPORT_CHANGED "第 N 行：" and the
// reason; an item deleted or given another code since validation NOT_FOUND
// "记录不存在或已删除"; a new row's code or a row's barcode taken meanwhile DUPLICATE_CODE
// or DUPLICATE_BARCODE naming the row, in the words of the row checks (import_holders.h).
// Any of them rolls the whole import back.
void write_item_rows(sqlite3* conn, const std::vector<ItemImportRow>& rows, ImportReport& report);

}  // namespace vantri
