// Items planted straight into a migrated database, for the tests of the item barcodes,
// the category tree and the item list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "master_db.h"

namespace vantri::test {

class ItemDbTest : public MasterDbTest {
protected:
    // An item row with the given id; barcode is its item.barcode only (no item_barcode row).
    void plant_item(std::int64_t id, const std::string& code, const std::string& name = "商品",
                    std::int64_t category_id = 0, const std::string& barcode = "", int is_deleted = 0,
                    int status = 1) {
        exec("INSERT INTO item (id, code, name, spec, unit, unit_id, category_id, tax_rate_bp, barcode, "
             "status, is_deleted, created_at, created_by, updated_at, updated_by) VALUES (" +
             std::to_string(id) + ", '" + code + "', '" + name + "', '', '件', 1, " + std::to_string(category_id) +
             ", 1300, '" + barcode + "', " + std::to_string(status) + ", " + std::to_string(is_deleted) +
             ", '2024-01-01 08:00:00', 'seed', '2024-01-01 08:00:00', 'seed');");
    }

    std::vector<std::string> rows(const std::string& sql) const { return sql_rows(db_, sql); }
};

}  // namespace vantri::test
