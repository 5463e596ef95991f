// Migrations 11 to 20. Released texts: never edit one, add a new step instead.
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

// Carries a database from schema version 11 to 20 as a list of steps, pairing a version number and
// a name with one SQL text that changes tables, rows or both. The steps stand in ascending order
// and lean on one another: step 13 copies doc_line with the columns and scaled quantities step 11
// left, and step 15 rewrites rows of the ledger table step 13 rebuilt. The texts are written to
// run once, in this order. The function at the end hands the list out as a span.
constexpr MigrationStep kStepsV11ToV20[] = {
    {11, "v11_decimal_qty", R"sql(
ALTER TABLE unit ADD COLUMN qty_decimals INTEGER NOT NULL DEFAULT 0 CHECK (qty_decimals BETWEEN 0 AND 4);
UPDATE unit SET qty_decimals = 2 WHERE code = 'MI';
UPDATE unit SET qty_decimals = 3 WHERE code = 'KG';

-- Quantities are stored from now on as integers scaled by 10,000.
UPDATE doc_header SET total_qty = total_qty * 10000;
UPDATE doc_line SET qty = qty * 10000, converted_qty = converted_qty * 10000;
UPDATE stock_balance SET qty = qty * 10000;
UPDATE stock_ledger SET qty = qty * 10000;

-- Order lines may now carry a zero quantity.
CREATE TABLE doc_line_v11 (
  id                   INTEGER PRIMARY KEY,
  doc_id               INTEGER NOT NULL REFERENCES doc_header(id),
  line_no              INTEGER NOT NULL,
  item_id              INTEGER NOT NULL REFERENCES item(id),
  qty                  INTEGER NOT NULL,
  price_cents          INTEGER NOT NULL,
  amount_cents         INTEGER NOT NULL,
  converted_qty        INTEGER NOT NULL DEFAULT 0,
  source_order_line_id INTEGER NOT NULL DEFAULT 0,
  CHECK (qty >= 0),
  CHECK (price_cents >= 0),
  CHECK (amount_cents >= 0)
);
INSERT INTO doc_line_v11 (id, doc_id, line_no, item_id, qty, price_cents, amount_cents,
                          converted_qty, source_order_line_id)
SELECT id, doc_id, line_no, item_id, qty, price_cents, amount_cents,
       converted_qty, source_order_line_id
FROM doc_line;
DROP TABLE doc_line;
ALTER TABLE doc_line_v11 RENAME TO doc_line;
CREATE UNIQUE INDEX uk_doc_line_no ON doc_line (doc_id, line_no);
CREATE INDEX idx_doc_line_item ON doc_line (item_id);
CREATE INDEX idx_doc_line_source_order ON doc_line (source_order_line_id);
)sql"},

    {12, "v12_fund_account", R"sql(
CREATE TABLE fund_account (
  id            INTEGER PRIMARY KEY,
  code          TEXT NOT NULL,
  name          TEXT NOT NULL,
  kind          TEXT NOT NULL CHECK (kind IN ('CASH', 'BANK', 'WECHAT', 'ALIPAY', 'OTHER')),
  account_no    TEXT NOT NULL DEFAULT '',
  bank_name     TEXT NOT NULL DEFAULT '',
  opening_cents INTEGER NOT NULL DEFAULT 0,
  sort_order    INTEGER NOT NULL DEFAULT 0,
  status        INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted    INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at    TEXT NOT NULL,
  created_by    TEXT NOT NULL DEFAULT 'system',
  updated_at    TEXT NOT NULL,
  updated_by    TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_fund_account_code ON fund_account (code);
CREATE UNIQUE INDEX uk_fund_account_name ON fund_account (name);
CREATE INDEX idx_fund_account_sort ON fund_account (sort_order, id);

ALTER TABLE settlement ADD COLUMN account_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE settlement ADD COLUMN method TEXT NOT NULL DEFAULT '';
ALTER TABLE settlement ADD COLUMN operator TEXT NOT NULL DEFAULT '';
CREATE INDEX idx_settlement_account_date ON settlement (account_id, settled_on, id);

-- An account that money movements refer to can be disabled, never deleted.
CREATE TRIGGER trg_fund_account_delete_guard
BEFORE UPDATE OF is_deleted ON fund_account
WHEN NEW.is_deleted = 1 AND OLD.is_deleted = 0
     AND EXISTS (SELECT 1 FROM settlement WHERE account_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, '账户已被收付款单引用，只能停用');
END;
)sql"},

    {13, "v13_cost_adjust", R"sql(
CREATE TABLE doc_line_v13 (
  id                   INTEGER PRIMARY KEY,
  doc_id               INTEGER NOT NULL REFERENCES doc_header(id),
  line_no              INTEGER NOT NULL,
  item_id              INTEGER NOT NULL REFERENCES item(id),
  qty                  INTEGER NOT NULL,
  price_cents          INTEGER NOT NULL,
  amount_cents         INTEGER NOT NULL,
  converted_qty        INTEGER NOT NULL DEFAULT 0,
  source_order_line_id INTEGER NOT NULL DEFAULT 0,
  warehouse_id         INTEGER NOT NULL DEFAULT 0,
  adjust_cents         INTEGER NOT NULL DEFAULT 0,
  adjust_reason        TEXT NOT NULL DEFAULT '',
  CHECK (qty >= 0),
  CHECK (price_cents >= 0),
  CHECK (amount_cents >= 0),
  CHECK (warehouse_id >= 0)
);
INSERT INTO doc_line_v13 (id, doc_id, line_no, item_id, qty, price_cents, amount_cents,
                          converted_qty, source_order_line_id,
                          warehouse_id, adjust_cents, adjust_reason)
SELECT id, doc_id, line_no, item_id, qty, price_cents, amount_cents,
       converted_qty, source_order_line_id, 0, 0, ''
FROM doc_line;

-- A cost adjustment moves value without quantity: the ledger refuses empty amounts
-- instead of empty quantities.
CREATE TABLE stock_ledger_v13 (
  id           INTEGER PRIMARY KEY,
  doc_id       INTEGER NOT NULL,
  doc_line_id  INTEGER NOT NULL,
  biz_type     TEXT NOT NULL,
  biz_time     TEXT NOT NULL,
  warehouse_id INTEGER NOT NULL REFERENCES warehouse(id),
  item_id      INTEGER NOT NULL REFERENCES item(id),
  qty          INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  created_at   TEXT NOT NULL,
  CHECK (amount_cents <> 0)
);
INSERT INTO stock_ledger_v13 (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id,
                              item_id, qty, amount_cents, created_at)
SELECT id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id,
       item_id, qty, amount_cents, created_at
FROM stock_ledger;

DROP TABLE doc_line;
DROP TABLE stock_ledger;
ALTER TABLE doc_line_v13 RENAME TO doc_line;
ALTER TABLE stock_ledger_v13 RENAME TO stock_ledger;
CREATE UNIQUE INDEX uk_doc_line_no ON doc_line (doc_id, line_no);
CREATE INDEX idx_doc_line_item ON doc_line (item_id);
CREATE INDEX idx_doc_line_source_order ON doc_line (source_order_line_id);
CREATE INDEX idx_stock_ledger_item_wh_time ON stock_ledger (item_id, warehouse_id, biz_time, id);
CREATE INDEX idx_stock_ledger_doc ON stock_ledger (doc_id);
CREATE UNIQUE INDEX uk_stock_ledger_doc_line ON stock_ledger (doc_line_id, biz_type);
)sql"},

    {14, "v14_stock_balance_non_negative", R"sql(
CREATE TRIGGER trg_stock_balance_non_negative_insert
BEFORE INSERT ON stock_balance
WHEN NEW.qty < 0 OR NEW.amount_cents < 0
BEGIN
  SELECT RAISE(ABORT, '结存数量和金额不能为负');
END;

CREATE TRIGGER trg_stock_balance_non_negative_update
BEFORE UPDATE OF qty, amount_cents ON stock_balance
WHEN NEW.qty < 0 OR NEW.amount_cents < 0
BEGIN
  SELECT RAISE(ABORT, '结存数量和金额不能为负');
END;
)sql"},

    {15, "v15_stocktake_ledger_direction", R"sql(
UPDATE stock_ledger
SET biz_type = CASE WHEN qty > 0 THEN 'STK_CNT_IN' ELSE 'STK_CNT_OUT' END
WHERE biz_type = 'STK_CNT' AND qty <> 0;

UPDATE stock_ledger
SET biz_type = CASE WHEN qty < 0 THEN 'STK_CNT_IN_REVERSE' ELSE 'STK_CNT_OUT_REVERSE' END
WHERE biz_type = 'REVERSE' AND qty <> 0
  AND doc_id IN (SELECT id FROM doc_header WHERE doc_type = 'STK_CNT');
)sql"},

    {16, "v16_document_biz_category", R"sql(
ALTER TABLE doc_header ADD COLUMN biz_category TEXT NOT NULL DEFAULT '';
UPDATE doc_header SET biz_category = 'OTHER'
WHERE doc_type IN ('OTH_IN', 'OTH_OUT') AND biz_category = '';
)sql"},

    {17, "v17_item_category_barcode_tax", R"sql(
CREATE TABLE item_category (
  id         INTEGER PRIMARY KEY,
  parent_id  INTEGER NOT NULL DEFAULT 0,
  name       TEXT NOT NULL,
  path       TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_item_category_sibling ON item_category (parent_id, name)
  WHERE is_deleted = 0;
CREATE INDEX idx_item_category_path ON item_category (path);

CREATE TABLE item_barcode (
  id         INTEGER PRIMARY KEY,
  item_id    INTEGER NOT NULL REFERENCES item(id),
  barcode    TEXT NOT NULL,
  is_primary INTEGER NOT NULL DEFAULT 1 CHECK (is_primary IN (0, 1)),
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX uk_item_barcode_code ON item_barcode (barcode);
CREATE UNIQUE INDEX uk_item_barcode_item ON item_barcode (item_id);

ALTER TABLE item ADD COLUMN category_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE item ADD COLUMN tax_rate_bp INTEGER NOT NULL DEFAULT 0;
ALTER TABLE item ADD COLUMN barcode TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX uk_item_barcode ON item (barcode) WHERE barcode <> '';
)sql"},

    {18, "v18_employee_salesperson", R"sql(
CREATE TABLE employee (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  phone      TEXT NOT NULL DEFAULT '',
  department TEXT NOT NULL DEFAULT '',
  position   TEXT NOT NULL DEFAULT '',
  user_id    INTEGER NOT NULL DEFAULT 0,
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_employee_code ON employee (code);

ALTER TABLE doc_header ADD COLUMN salesperson_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE doc_header ADD COLUMN salesperson_name TEXT NOT NULL DEFAULT '';
CREATE INDEX idx_doc_header_salesperson ON doc_header (salesperson_id, doc_date);

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'employee.read'), (2, 'employee.write'),
  (3, 'employee.read');
)sql"},

    {19, "v19_partner_tax_no_credit_limit", R"sql(
ALTER TABLE customer ADD COLUMN tax_no TEXT NOT NULL DEFAULT '';
ALTER TABLE customer ADD COLUMN credit_limit_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE supplier ADD COLUMN tax_no TEXT NOT NULL DEFAULT '';
CREATE INDEX idx_customer_tax_no ON customer (tax_no) WHERE tax_no <> '';
CREATE INDEX idx_supplier_tax_no ON supplier (tax_no) WHERE tax_no <> '';
)sql"},

    {20, "v20_ar_ap_opening", R"sql(
ALTER TABLE ar_ap_entry ADD COLUMN opening INTEGER NOT NULL DEFAULT 0;
-- Opening balances have no document: only entries with one are unique per document.
DROP INDEX uk_ar_ap_doc;
CREATE UNIQUE INDEX uk_ar_ap_doc ON ar_ap_entry (doc_id) WHERE doc_id > 0;
CREATE INDEX idx_ar_ap_opening ON ar_ap_entry (opening) WHERE opening = 1;

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'opening.write');
)sql"},
};

}  // namespace

// The span refers to the array and copies nothing. The array has static storage, so the span stays
// valid for the whole run, and its length follows the array.
std::span<const MigrationStep> migrations_v11_v20() { return kStepsV11ToV20; }

}  // namespace vantri
