/*
 * Fills a database with a small fixed set of master data: a warehouse, two items, a supplier, and
 * a customer with its matching partner. The SQL is also available by itself, for callers that run
 * it their own way.
 */
#include "support/document_seed.h"

#include "support/sql_rows.h"

namespace vantri::test {

// The units JIAN and MI must already exist, or the subselects give NULL for unit_id. Item 1 is
// taxed at 1300 basis points (13%), item 2 at 0. Customer 1 maps to partner 1; the supplier gets
// no partner row.
std::string_view document_seed_sql() {
    return R"sql(
INSERT INTO warehouse (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (2, 'W2', '二号仓', 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
VALUES (1, 'A001', '商品A', '件', (SELECT id FROM unit WHERE code = 'JIAN'), 1300, 1, 0,
        '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
       (2, 'B001', '商品B', '米', (SELECT id FROM unit WHERE code = 'MI'), 0, 1, 0,
        '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO supplier (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (1, 'S1', '供应商一', 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (1, 'C1', '甲公司', 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted,
                     created_at, updated_at)
VALUES (1, 'C1', '甲公司', 1, 0, 100000, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
VALUES ('customer', 1, 1, 'C1', 'C1', '2025-01-01 08:00:00');
)sql";
}

DocumentSeed seed_document_world(Db& db) {
    // The result is default-built, not read back, so changes to the ids in the SQL do not reach
    // it.
    sql_write(db, document_seed_sql());
    return DocumentSeed{};
}

}  // namespace vantri::test
