#include "support/report_data_set.h"

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "support/sql_rows.h"

#include <string>

namespace vantri::test {

namespace {

constexpr const char* kTables[] = {"warehouse",   "item",        "customer",   "supplier",      "partner",
                                   "partner_legacy_map", "doc_header", "doc_line", "stock_ledger", "stock_balance",
                                   "ar_ap_entry", "settlement",  "settlement_allocation"};

// h(i, k): a seeded mix of two numbers, non-negative.
constexpr const char* kGenerate = R"sql(
INSERT INTO warehouse (id, code, name, status, is_deleted, created_at, updated_at)
SELECT i, 'W' || i, '仓库' || i, 1, 0, '2023-01-01 08:00:00', '2023-01-01 08:00:00'
FROM (SELECT 2 AS i UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5);

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
SELECT i, printf('I%05d', i), '商品' || i, '件', 1, 0, 1, 0, '2023-01-01 08:00:00', '2023-01-01 08:00:00' FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000)
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
SELECT i, printf('C%05d', i), '客户' || i, 0, 1, 0, '2023-01-01 08:00:00', '2023-01-01 08:00:00' FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO supplier (id, code, name, status, is_deleted, created_at, updated_at)
SELECT i, printf('S%05d', i), '供应商' || i, 1, 0, '2023-01-01 08:00:00', '2023-01-01 08:00:00' FROM n;

INSERT INTO partner (id, code, name, is_customer, is_supplier, merged_into, created_at, updated_at)
SELECT id, code, name, 1, 0, CASE WHEN id > 7800 THEN id - 7800 ELSE 0 END, created_at, updated_at FROM customer;
INSERT INTO partner (id, code, name, is_customer, is_supplier, created_at, updated_at)
SELECT 8000 + id, code, name, 0, 1, created_at, updated_at FROM supplier;
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
SELECT 'customer', id, id, code, code, created_at FROM customer;
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
SELECT 'supplier', id, 8000 + id, code, code, created_at FROM supplier;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
d AS (SELECT i,
             CASE WHEN i <= 1000 THEN 'OTH_IN'
                  WHEN i % 20 < 12 THEN 'SAL_OUT' WHEN i % 20 < 18 THEN 'PUR_IN' WHEN i % 20 = 18 THEN 'SAL_RET'
                  WHEN i % 40 = 19 THEN 'OTH_OUT' ELSE 'OTH_IN' END AS t,
             CASE WHEN i <= 1000 THEN '2023-01-01'
                  ELSE date('2023-01-01', '+' || ((i - 1000) * 1095 / 99000) || ' days') END AS day,
             ((i * 2654435761 + 97) % 1000003) AS h
      FROM n)
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, partner_id, customer_id, customer, biz_category,
                        status, total_qty, total_amount_cents, created_at, created_by, approved_at, approved_by)
SELECT i, t || '-' || printf('%06d', i), t, day, 1,
       CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN h % 8000 + 1 WHEN t = 'PUR_IN' THEN h % 2000 + 1 ELSE 0 END,
       CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN h % 8000 + 1 ELSE 0 END,
       CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN '客户' || (h % 8000 + 1) WHEN t = 'PUR_IN' THEN '供应商' || (h % 2000 + 1) ELSE '' END,
       CASE WHEN i <= 1000 THEN 'OPENING' WHEN t = 'OTH_OUT' THEN 'USAGE' WHEN t = 'OTH_IN' THEN 'GIFT' ELSE '' END,
       'APPROVED', 0, 0, day || ' 09:00:00', 'admin', day || ' 10:00:00', 'admin'
FROM d;

-- Line k of document i; opening documents cover every item and warehouse once.
WITH RECURSIVE k(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM k WHERE k < 10),
l AS (SELECT h.id AS doc_id, k.k AS k, h.doc_type AS t,
             CASE WHEN h.id <= 1000 THEN ((h.id - 1) * 10 + k.k - 1) % 2000 + 1
                  ELSE ((h.id * 40503 + k.k * 9973 + 17) % 2000) + 1 END AS item,
             CASE WHEN h.id <= 1000 THEN ((h.id - 1) * 10 + k.k - 1) / 2000 + 1
                  ELSE ((h.id * 7 + k.k * 3) % 5) + 1 END AS wh,
             CASE h.doc_type WHEN 'OTH_IN' THEN CASE WHEN h.id <= 1000 THEN 1000 ELSE 2 END
                             WHEN 'PUR_IN' THEN 20 WHEN 'SAL_OUT' THEN 5 ELSE 1 END AS units
      FROM doc_header h, k)
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, warehouse_id, tax_rate_bp,
                      price_includes_tax, net_cents, tax_cents)
SELECT doc_id * 16 + k, doc_id, k, item, units * 10000,
       CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN (100 + item % 900) * 13 / 10 ELSE 100 + item % 900 END,
       units * CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN (100 + item % 900) * 13 / 10 ELSE 100 + item % 900 END,
       wh, 0, 0,
       units * CASE WHEN t IN ('SAL_OUT', 'SAL_RET') THEN (100 + item % 900) * 13 / 10 ELSE 100 + item % 900 END, 0
FROM l;

UPDATE doc_header SET total_qty = (SELECT SUM(qty) FROM doc_line WHERE doc_id = doc_header.id),
                      total_amount_cents = (SELECT SUM(amount_cents) FROM doc_line WHERE doc_id = doc_header.id);

INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, created_at)
SELECT l.id, l.doc_id, l.id, h.doc_type, h.doc_date || ' 10:00:00', l.warehouse_id, l.item_id,
       CASE WHEN h.doc_type IN ('SAL_OUT', 'OTH_OUT') THEN -l.qty ELSE l.qty END,
       (CASE WHEN h.doc_type IN ('SAL_OUT', 'OTH_OUT') THEN -l.qty ELSE l.qty END) / 10000 * (100 + l.item_id % 900),
       h.doc_date || ' 10:00:00'
FROM doc_line l JOIN doc_header h ON h.id = l.doc_id;

INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at)
SELECT warehouse_id, item_id, SUM(qty), SUM(amount_cents), '2025-12-31 10:00:00'
FROM stock_ledger GROUP BY warehouse_id, item_id;

INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date,
                         amount_cents, settled_cents, status, created_at, created_by)
SELECT id, id, doc_no, doc_type, CASE WHEN doc_type = 'PUR_IN' THEN -1 ELSE 1 END,
       CASE WHEN doc_type = 'PUR_IN' THEN 8000 + partner_id ELSE partner_id END, customer,
       CASE WHEN id % 10 = 3 THEN (CASE WHEN doc_type = 'PUR_IN' THEN 'S:' ELSE 'C:' END) || partner_id
            ELSE 'P:' || (CASE WHEN doc_type = 'PUR_IN' THEN 8000 + partner_id ELSE partner_id END) END,
       doc_date, CASE WHEN doc_type = 'SAL_RET' THEN -total_amount_cents ELSE total_amount_cents END,
       CASE WHEN id % 20 < 17 THEN CASE WHEN doc_type = 'SAL_RET' THEN -total_amount_cents ELSE total_amount_cents END ELSE 0 END,
       CASE WHEN id % 20 < 17 THEN 'SETTLED' ELSE 'OPEN' END, approved_at, 'admin'
FROM doc_header WHERE doc_type IN ('SAL_OUT', 'SAL_RET', 'PUR_IN');

INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, created_at)
SELECT id, 'SK-' || printf('%06d', id), direction, partner_key, partner_name, amount_cents,
       date(biz_date, '+10 days'), biz_date || ' 12:00:00'
FROM ar_ap_entry WHERE status = 'SETTLED';
INSERT INTO settlement_allocation (id, settlement_id, entry_id, amount_cents, created_at)
SELECT id, id, id, amount_cents, created_at FROM settlement;
)sql";

}  // namespace

std::filesystem::path cached_report_data_set(const std::filesystem::path& cache_dir) {
    const std::filesystem::path file = cache_dir / ("report-data-v" + std::to_string(kReportDataSetVersion) + ".db");
    if (std::filesystem::exists(file)) return file;
    std::filesystem::create_directories(cache_dir);
    const std::filesystem::path building = file.string() + ".building";
    std::filesystem::remove(building);
    {
        Db db(building, 1);
        migrate(db);
        sql_write(db, kGenerate);
    }
    std::filesystem::remove(building.string() + "-wal");
    std::filesystem::remove(building.string() + "-shm");
    std::filesystem::rename(building, file);
    return file;
}

void load_report_data_set(Db& db, const std::filesystem::path& file) {
    db.with_writer([&](sqlite3* conn) {
        exec_sql(conn, "ATTACH DATABASE '" + file.string() + "' AS src;");
        exec_sql(conn, "BEGIN IMMEDIATE;");
        for (const char* table : kTables) {
            exec_sql(conn, std::string("DELETE FROM main.") + table + ";");
            exec_sql(conn, std::string("INSERT INTO main.") + table + " SELECT * FROM src." + table + ";");
        }
        exec_sql(conn, "COMMIT;");
        exec_sql(conn, "DETACH DATABASE src;");
        // Into the database file, where a shop's rows are: until then every read would
        // look for its pages in the write-ahead log, while the checkpoint copies them.
        for (;;) {
            Stmt checkpoint(conn, "PRAGMA wal_checkpoint(TRUNCATE);");
            if (checkpoint.step() && checkpoint.column_int(0) == 0) break;
        }
    });
}

}  // namespace vantri::test
