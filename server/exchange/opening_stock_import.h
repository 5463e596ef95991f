// The opening-stock kind of the opening-balance import: each sheet row is a quantity and a
// unit cost of one item in one warehouse; the rows become one approved receipt (OTH_IN of
// category OPENING, partner "期初导入", dated the day of the import) per warehouse, in the
// order the warehouses first appear, lines in sheet order. The rows are checked as the
// document engine checks them (live warehouse and item, the unit's decimals, a receipt
// worth more than 0), and every document goes in with the audit row in one write
// transaction: an engine refusal all the same leaves nothing behind.
#pragma once

#include "core/db/db.h"
#include "exchange/column_map.h"
#include "exchange/opening_import.h"

#include <filesystem>
#include <string_view>

namespace vantri {

OpeningReport import_stock(Db& db, const SheetTable& sheet, const ColumnMap& columns, std::string_view file_name,
                           const std::filesystem::path& backups_dir);

}  // namespace vantri
