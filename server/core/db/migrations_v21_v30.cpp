// Migrations 21 to 30. Released texts: never edit one, add a new step instead.
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

// Takes the schema from version 21 to 30, mixing table changes with seeded settings and data
// carried over from older tables. Order counts: step 22 creates app_setting, which steps 23 and 24
// fill and the stock triggers read, and step 28 builds the partner table that step 29 extends.
// Step 28 is the largest, merging customers and suppliers into one table while recording where
// each old id went. Step 28 also reads the tax number and credit limit columns that step 19 added.
constexpr MigrationStep kStepsV21ToV30[] = {
    {21, "v21_item_barcode_multi", R"sql(
DROP INDEX uk_item_barcode_item;
CREATE INDEX idx_item_barcode_item ON item_barcode (item_id);
)sql"},

    {22, "v22_app_setting", R"sql(
CREATE TABLE app_setting (
  key        TEXT PRIMARY KEY,
  value      TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
INSERT INTO app_setting (key, value, updated_at, updated_by) VALUES
  ('company_name',    '', datetime('now', 'localtime'), 'system'),
  ('company_phone',   '', datetime('now', 'localtime'), 'system'),
  ('company_address', '', datetime('now', 'localtime'), 'system');

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'setting.read'), (2, 'setting.write'),
  (3, 'setting.read');
)sql"},

    {23, "v23_allow_negative_stock", R"sql(
INSERT OR IGNORE INTO app_setting (key, value, updated_at, updated_by)
VALUES ('allow_negative_stock', '0', datetime('now', 'localtime'), 'system');

DROP TRIGGER trg_stock_balance_non_negative_insert;
DROP TRIGGER trg_stock_balance_non_negative_update;

CREATE TRIGGER trg_stock_balance_non_negative_insert
BEFORE INSERT ON stock_balance
WHEN (NEW.qty < 0 OR NEW.amount_cents < 0)
     AND COALESCE((SELECT value FROM app_setting WHERE key = 'allow_negative_stock'), '0') <> '1'
BEGIN
  SELECT RAISE(ABORT, '结存数量和金额不能为负');
END;

CREATE TRIGGER trg_stock_balance_non_negative_update
BEFORE UPDATE OF qty, amount_cents ON stock_balance
WHEN (NEW.qty < 0 OR NEW.amount_cents < 0)
     AND COALESCE((SELECT value FROM app_setting WHERE key = 'allow_negative_stock'), '0') <> '1'
BEGIN
  SELECT RAISE(ABORT, '结存数量和金额不能为负');
END;
)sql"},

    {24, "v24_session_timeout", R"sql(
INSERT OR IGNORE INTO app_setting (key, value, updated_at, updated_by) VALUES
  ('session_idle_minutes',   '30', datetime('now', 'localtime'), 'system'),
  ('session_absolute_hours', '12', datetime('now', 'localtime'), 'system');
)sql"},

    {25, "v25_item_barcode_backfill", R"sql(
INSERT INTO item_barcode (item_id, barcode, is_primary, created_at)
SELECT id, barcode, 1, datetime('now', 'localtime')
FROM item
WHERE barcode <> ''
  AND NOT EXISTS (SELECT 1 FROM item_barcode b WHERE b.item_id = item.id)
ORDER BY id;
)sql"},

    {26, "v26_doc_line_tax", R"sql(
ALTER TABLE doc_line ADD COLUMN tax_rate_bp INTEGER NOT NULL DEFAULT 0;
ALTER TABLE doc_line ADD COLUMN price_includes_tax INTEGER NOT NULL DEFAULT 0;
ALTER TABLE doc_line ADD COLUMN net_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE doc_line ADD COLUMN tax_cents INTEGER NOT NULL DEFAULT 0;
UPDATE doc_line SET net_cents = amount_cents;
)sql"},

    {27, "v27_print_scale_paper", R"sql(
ALTER TABLE print_template ADD COLUMN paper_kind TEXT NOT NULL DEFAULT 'SHEET';
ALTER TABLE print_template ADD COLUMN scale_mode TEXT NOT NULL DEFAULT 'FIT_WIDTH';
)sql"},

    {28, "v28_partner_table_1to1", R"sql(
CREATE TABLE partner (
  id                 INTEGER PRIMARY KEY,
  code               TEXT NOT NULL,
  name               TEXT NOT NULL,
  contact            TEXT NOT NULL DEFAULT '',
  phone              TEXT NOT NULL DEFAULT '',
  address            TEXT NOT NULL DEFAULT '',
  tax_no             TEXT NOT NULL DEFAULT '',
  is_customer        INTEGER NOT NULL DEFAULT 0 CHECK (is_customer IN (0, 1)),
  is_supplier        INTEGER NOT NULL DEFAULT 0 CHECK (is_supplier IN (0, 1)),
  credit_limit_cents INTEGER NOT NULL DEFAULT 0,
  credit_days        INTEGER NOT NULL DEFAULT 0,
  merged_into        INTEGER NOT NULL DEFAULT 0,
  status             INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted         INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at         TEXT NOT NULL,
  created_by         TEXT NOT NULL DEFAULT 'system',
  updated_at         TEXT NOT NULL,
  updated_by         TEXT NOT NULL DEFAULT 'system',
  CHECK (is_customer = 1 OR is_supplier = 1)
);
CREATE UNIQUE INDEX uk_partner_code ON partner (code);
CREATE INDEX idx_partner_name ON partner (name);
CREATE INDEX idx_partner_tax_no ON partner (tax_no) WHERE tax_no <> '';

CREATE TABLE partner_legacy_map (
  side         TEXT NOT NULL,
  legacy_id    INTEGER NOT NULL,
  partner_id   INTEGER NOT NULL,
  legacy_code  TEXT NOT NULL DEFAULT '',
  partner_code TEXT NOT NULL DEFAULT '',
  created_at   TEXT NOT NULL,
  PRIMARY KEY (side, legacy_id)
);
CREATE INDEX idx_partner_legacy_partner ON partner_legacy_map (partner_id);

-- Customers keep their ids and codes.
INSERT INTO partner (id, code, name, contact, phone, address, tax_no,
                     is_customer, is_supplier, credit_limit_cents, credit_days, merged_into,
                     status, is_deleted, created_at, created_by, updated_at, updated_by)
SELECT id, code, name, contact, phone, address, tax_no,
       1, 0, credit_limit_cents, 0, 0,
       status, is_deleted, created_at, created_by, updated_at, updated_by
FROM customer
ORDER BY id;
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
SELECT 'customer', id, id, code, code, datetime('now', 'localtime')
FROM customer;

-- Suppliers follow the customers' ids; a code that a customer or an earlier supplier
-- already holds gets "-S" and the supplier id appended.
CREATE TEMP TABLE v28_supplier_stage (
  supplier_id INTEGER PRIMARY KEY,
  partner_id  INTEGER NOT NULL,
  old_code    TEXT NOT NULL,
  new_code    TEXT NOT NULL
);
INSERT INTO temp.v28_supplier_stage (supplier_id, partner_id, old_code, new_code)
SELECT s.id,
       (SELECT COALESCE(MAX(id), 0) FROM customer) + ROW_NUMBER() OVER (ORDER BY s.id),
       s.code,
       CASE WHEN EXISTS (SELECT 1 FROM customer c WHERE c.code = s.code)
            THEN s.code || '-S' || s.id
            ELSE s.code
       END
FROM supplier s
ORDER BY s.id;

UPDATE temp.v28_supplier_stage
SET new_code = new_code || '-S' || supplier_id
WHERE supplier_id IN (
  SELECT supplier_id
  FROM (SELECT supplier_id,
               ROW_NUMBER() OVER (PARTITION BY new_code ORDER BY supplier_id) AS rank_in_code
        FROM temp.v28_supplier_stage)
  WHERE rank_in_code > 1);

UPDATE temp.v28_supplier_stage
SET new_code = new_code || '-S' || supplier_id
WHERE new_code IN (SELECT code FROM customer);

INSERT INTO partner (id, code, name, contact, phone, address, tax_no,
                     is_customer, is_supplier, credit_limit_cents, credit_days, merged_into,
                     status, is_deleted, created_at, created_by, updated_at, updated_by)
SELECT st.partner_id, st.new_code, s.name, s.contact, s.phone, s.address, s.tax_no,
       0, 1, 0, 0, 0,
       s.status, s.is_deleted, s.created_at, s.created_by, s.updated_at, s.updated_by
FROM temp.v28_supplier_stage st
JOIN supplier s ON s.id = st.supplier_id
ORDER BY st.supplier_id;
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
SELECT 'supplier', supplier_id, partner_id, old_code, new_code, datetime('now', 'localtime')
FROM temp.v28_supplier_stage;

DROP TABLE temp.v28_supplier_stage;
)sql"},

    {29, "v29_partner_origin", R"sql(
ALTER TABLE partner ADD COLUMN origin TEXT NOT NULL DEFAULT 'MANUAL';
)sql"},

    {30, "v30_partner_merge_log", R"sql(
CREATE TABLE partner_merge_log (
  id                 INTEGER PRIMARY KEY,
  target_partner_id  INTEGER NOT NULL,
  target_code        TEXT NOT NULL DEFAULT '',
  target_name        TEXT NOT NULL DEFAULT '',
  target_is_customer INTEGER NOT NULL DEFAULT 0,
  target_is_supplier INTEGER NOT NULL DEFAULT 0,
  target_snapshot    TEXT NOT NULL DEFAULT '{}',
  source_ids         TEXT NOT NULL DEFAULT '[]',
  sources_snapshot   TEXT NOT NULL DEFAULT '[]',
  moved_maps         TEXT NOT NULL DEFAULT '[]',
  source_keys        TEXT NOT NULL DEFAULT '[]',
  ledger_mark        INTEGER NOT NULL DEFAULT 0,
  settlement_mark    INTEGER NOT NULL DEFAULT 0,
  actor              TEXT NOT NULL,
  created_at         TEXT NOT NULL,
  can_undo           INTEGER NOT NULL DEFAULT 1 CHECK (can_undo IN (0, 1)),
  undo_reason        TEXT NOT NULL DEFAULT '',
  undone_at          TEXT NOT NULL DEFAULT '',
  undone_by          TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_partner_merge_target ON partner_merge_log (target_partner_id);
CREATE INDEX idx_partner_merge_created ON partner_merge_log (created_at);
)sql"},
};

}  // namespace

// Other source files reach the steps through this function, since the array sits in an unnamed
// namespace. Callers get a read-only view and own nothing.
std::span<const MigrationStep> migrations_v21_v30() { return kStepsV21ToV30; }

}  // namespace vantri
