// Items and categories planted straight into a migrated database, for the tests of the
// item barcodes, the category tree and the item list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/app_error.h"
#include "core/db.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

namespace vantri::test {

class ItemDbTest : public ::testing::Test {
protected:
    // An item row with the given id; barcode is its item.barcode only (no item_barcode row).
    void plant_item(std::int64_t id, const std::string& code, const std::string& name = "商品",
                    std::int64_t category_id = 0, const std::string& barcode = "", int is_deleted = 0,
                    int status = 1) {
        exec("INSERT INTO item (id, code, name, spec, unit, unit_id, category_id, tax_rate_bp, barcode, "
                       "status, is_deleted, created_at, created_by, updated_at, updated_by) VALUES (" +
                           std::to_string(id) + ", '" + code + "', '" + name + "', '', '件', 1, " +
                           std::to_string(category_id) + ", 1300, '" + barcode + "', " + std::to_string(status) +
                           ", " + std::to_string(is_deleted) +
                           ", '2024-01-01 08:00:00', 'seed', '2024-01-01 08:00:00', 'seed');");
    }

    void exec(const std::string& sql) { sql_write(db_, sql); }
    std::int64_t scalar(const std::string& sql) const { return migrated_.query_int(sql); }
    std::string text(const std::string& sql) const { return migrated_.query_text(sql); }
    std::vector<std::string> rows(const std::string& sql) const { return sql_rows(db_, sql); }

    MigratedDb migrated_;
    Db& db_ = migrated_.db();
};

// "CODE message" of the AppError that fn raises, or "" when it raises none.
inline std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.code + " " + e.what();
    }
    return "";
}

}  // namespace vantri::test
