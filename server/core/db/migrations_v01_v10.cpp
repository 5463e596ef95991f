// Migrations 1 to 10. Released texts: never edit one, add a new step instead.
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

// The checksum covers every byte of a literal, including its first line break, spacing and SQL
// comments, so even reformatting one makes migrate refuse databases that recorded it. Statement
// order counts too. Version 7 adds customer_id as 0, creates one customer per distinct non-empty
// name, then links documents by name. The customer table is still empty there, so MAX(id) falls
// back to 0 and two names get KH0001 and KH0002. Columns added with NOT NULL carry a default
// because SQLite requires one to fill existing rows.
constexpr MigrationStep kStepsV01ToV10[] = {
    {1, "v1_initial_schema", R"sql(
CREATE TABLE item (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  spec       TEXT NOT NULL DEFAULT '',
  unit       TEXT NOT NULL DEFAULT '件',
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_item_code ON item (code);

CREATE TABLE warehouse (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_warehouse_code ON warehouse (code);

CREATE TABLE doc_header (
  id                 INTEGER PRIMARY KEY,
  doc_no             TEXT NOT NULL,
  doc_type           TEXT NOT NULL,
  doc_date           TEXT NOT NULL,
  warehouse_id       INTEGER NOT NULL REFERENCES warehouse(id),
  customer           TEXT NOT NULL DEFAULT '',
  status             TEXT NOT NULL CHECK (status IN ('DRAFT', 'APPROVED', 'VOIDED')),
  total_qty          INTEGER NOT NULL DEFAULT 0,
  total_amount_cents INTEGER NOT NULL DEFAULT 0,
  created_at         TEXT NOT NULL,
  created_by         TEXT NOT NULL DEFAULT 'system',
  approved_at        TEXT,
  approved_by        TEXT
);
CREATE UNIQUE INDEX uk_doc_header_no ON doc_header (doc_no);
CREATE INDEX idx_doc_header_type_date ON doc_header (doc_type, doc_date);
CREATE INDEX idx_doc_header_warehouse ON doc_header (warehouse_id, doc_date);

CREATE TABLE doc_line (
  id           INTEGER PRIMARY KEY,
  doc_id       INTEGER NOT NULL REFERENCES doc_header(id),
  line_no      INTEGER NOT NULL,
  item_id      INTEGER NOT NULL REFERENCES item(id),
  qty          INTEGER NOT NULL,
  price_cents  INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  CHECK (qty > 0),
  CHECK (price_cents >= 0),
  CHECK (amount_cents >= 0)
);
CREATE UNIQUE INDEX uk_doc_line_no ON doc_line (doc_id, line_no);
CREATE INDEX idx_doc_line_item ON doc_line (item_id);

CREATE TABLE stock_ledger (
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
  CHECK (qty <> 0)
);
CREATE INDEX idx_stock_ledger_item_wh_time ON stock_ledger (item_id, warehouse_id, biz_time, id);
CREATE INDEX idx_stock_ledger_doc ON stock_ledger (doc_id);
CREATE UNIQUE INDEX uk_stock_ledger_doc_line ON stock_ledger (doc_line_id, biz_type);

CREATE TABLE stock_balance (
  warehouse_id INTEGER NOT NULL REFERENCES warehouse(id),
  item_id      INTEGER NOT NULL REFERENCES item(id),
  qty          INTEGER NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL DEFAULT 0,
  updated_at   TEXT NOT NULL,
  PRIMARY KEY (warehouse_id, item_id)
);
CREATE INDEX idx_stock_balance_item ON stock_balance (item_id);

CREATE TABLE doc_seq (
  doc_type   TEXT NOT NULL,
  period_key TEXT NOT NULL,
  next_val   INTEGER NOT NULL,
  PRIMARY KEY (doc_type, period_key)
);

INSERT INTO warehouse (id, code, name, is_default, status, is_deleted,
                       created_at, created_by, updated_at, updated_by)
VALUES (1, 'MAIN', '主仓库', 1, 1, 0,
        datetime('now', 'localtime'), 'system', datetime('now', 'localtime'), 'system');
)sql"},

    {2, "v2_user_and_role", R"sql(
CREATE TABLE app_role (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  is_builtin INTEGER NOT NULL DEFAULT 0 CHECK (is_builtin IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX uk_app_role_code ON app_role (code);

CREATE TABLE app_role_permission (
  role_id    INTEGER NOT NULL REFERENCES app_role(id),
  permission TEXT NOT NULL,
  PRIMARY KEY (role_id, permission)
);

CREATE TABLE app_user (
  id            INTEGER PRIMARY KEY,
  username      TEXT NOT NULL,
  display_name  TEXT NOT NULL DEFAULT '',
  role_id       INTEGER NOT NULL REFERENCES app_role(id),
  password_hash TEXT NOT NULL DEFAULT '',
  status        INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted    INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at    TEXT NOT NULL,
  created_by    TEXT NOT NULL DEFAULT 'system',
  updated_at    TEXT NOT NULL,
  updated_by    TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_app_user_username ON app_user (username);

INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at) VALUES
  (1, 'admin',    '管理员', 1, datetime('now', 'localtime'), datetime('now', 'localtime')),
  (2, 'operator', '操作员', 1, datetime('now', 'localtime'), datetime('now', 'localtime')),
  (3, 'viewer',   '只读',   1, datetime('now', 'localtime'), datetime('now', 'localtime'));

INSERT INTO app_role_permission (role_id, permission) VALUES
  (1, '*'),
  (2, 'item.read'), (2, 'item.write'),
  (2, 'warehouse.read'), (2, 'warehouse.write'),
  (2, 'document.read'), (2, 'document.write'),
  (2, 'stock.read'),
  (3, 'item.read'), (3, 'warehouse.read'), (3, 'document.read'), (3, 'stock.read');

INSERT INTO app_user (id, username, display_name, role_id, password_hash, status, is_deleted,
                      created_at, created_by, updated_at, updated_by)
VALUES (1, 'admin', '管理员', 1, '', 1, 0,
        datetime('now', 'localtime'), 'system', datetime('now', 'localtime'), 'system');
)sql"},

    {3, "v3_supplier", R"sql(
CREATE TABLE supplier (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  contact    TEXT NOT NULL DEFAULT '',
  phone      TEXT NOT NULL DEFAULT '',
  address    TEXT NOT NULL DEFAULT '',
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_supplier_code ON supplier (code);

ALTER TABLE doc_header ADD COLUMN partner_id INTEGER NOT NULL DEFAULT 0;

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'supplier.read'), (2, 'supplier.write'),
  (3, 'supplier.read');
)sql"},

    {4, "v4_unit", R"sql(
CREATE TABLE unit (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_unit_code ON unit (code);

INSERT INTO unit (id, code, name, status, is_deleted, created_at, created_by, updated_at, updated_by)
SELECT id, code, name, 1, 0,
       datetime('now', 'localtime'), 'system', datetime('now', 'localtime'), 'system'
FROM (SELECT 1 AS id, 'JIAN' AS code, '件' AS name
      UNION ALL SELECT 2, 'PING', '瓶'
      UNION ALL SELECT 3, 'GE', '个'
      UNION ALL SELECT 4, 'XIANG', '箱'
      UNION ALL SELECT 5, 'BAO', '包'
      UNION ALL SELECT 6, 'MI', '米'
      UNION ALL SELECT 7, 'KG', '千克');

ALTER TABLE item ADD COLUMN unit_id INTEGER NOT NULL DEFAULT 0;

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'unit.read'), (2, 'unit.write'),
  (3, 'unit.read');
)sql"},

    {5, "v5_audit_log", R"sql(
CREATE TABLE audit_log (
  id        INTEGER PRIMARY KEY,
  at        TEXT NOT NULL,
  actor     TEXT NOT NULL,
  action    TEXT NOT NULL,
  entity    TEXT NOT NULL,
  entity_id INTEGER NOT NULL DEFAULT 0,
  entity_no TEXT NOT NULL DEFAULT '',
  detail    TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_audit_entity ON audit_log (entity, entity_id);
CREATE INDEX idx_audit_at ON audit_log (at);
)sql"},

    {6, "v6_transfer_stocktake", R"sql(
ALTER TABLE doc_header ADD COLUMN target_warehouse_id INTEGER NOT NULL DEFAULT 0;
)sql"},

    {7, "v7_customer_finance", R"sql(
CREATE TABLE customer (
  id         INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  name       TEXT NOT NULL,
  contact    TEXT NOT NULL DEFAULT '',
  phone      TEXT NOT NULL DEFAULT '',
  address    TEXT NOT NULL DEFAULT '',
  status     INTEGER NOT NULL DEFAULT 1 CHECK (status IN (0, 1)),
  is_deleted INTEGER NOT NULL DEFAULT 0 CHECK (is_deleted IN (0, 1)),
  created_at TEXT NOT NULL,
  created_by TEXT NOT NULL DEFAULT 'system',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_customer_code ON customer (code);
CREATE INDEX idx_customer_name ON customer (name);

ALTER TABLE doc_header ADD COLUMN customer_id INTEGER NOT NULL DEFAULT 0;

-- Every counterparty name typed on older documents becomes one customer record.
INSERT INTO customer (code, name, contact, phone, address, status, is_deleted,
                      created_at, created_by, updated_at, updated_by)
SELECT 'KH' || printf('%04d', (SELECT COALESCE(MAX(id), 0) FROM customer)
                              + ROW_NUMBER() OVER (ORDER BY name)),
       name, '', '', '', 1, 0,
       datetime('now', 'localtime'), 'system', datetime('now', 'localtime'), 'system'
FROM (SELECT DISTINCT customer AS name
      FROM doc_header
      WHERE customer_id = 0 AND customer <> ''
        AND customer NOT IN (SELECT name FROM customer))
ORDER BY name;

UPDATE doc_header
SET customer_id = (SELECT MIN(c.id) FROM customer c WHERE c.name = doc_header.customer)
WHERE customer_id = 0 AND customer <> '';

CREATE TABLE ar_ap_entry (
  id            INTEGER PRIMARY KEY,
  doc_id        INTEGER NOT NULL,
  doc_no        TEXT NOT NULL,
  doc_type      TEXT NOT NULL,
  direction     INTEGER NOT NULL CHECK (direction IN (1, -1)),
  partner_id    INTEGER NOT NULL DEFAULT 0,
  partner_name  TEXT NOT NULL,
  partner_key   TEXT NOT NULL,
  biz_date      TEXT NOT NULL,
  due_date      TEXT NOT NULL DEFAULT '',
  amount_cents  INTEGER NOT NULL,
  settled_cents INTEGER NOT NULL DEFAULT 0,
  status        TEXT NOT NULL DEFAULT 'OPEN'
                CHECK (status IN ('OPEN', 'PARTIAL', 'SETTLED', 'VOIDED')),
  created_at    TEXT NOT NULL,
  created_by    TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_ar_ap_doc ON ar_ap_entry (doc_id);
CREATE INDEX idx_ar_ap_partner ON ar_ap_entry (partner_key, direction, status);
CREATE INDEX idx_ar_ap_biz_date ON ar_ap_entry (biz_date);

CREATE TABLE settlement (
  id           INTEGER PRIMARY KEY,
  settle_no    TEXT NOT NULL,
  direction    INTEGER NOT NULL CHECK (direction IN (1, -1)),
  partner_key  TEXT NOT NULL,
  partner_name TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  settled_on   TEXT NOT NULL,
  reverses_id  INTEGER NOT NULL DEFAULT 0,
  note         TEXT NOT NULL DEFAULT '',
  created_at   TEXT NOT NULL,
  created_by   TEXT NOT NULL DEFAULT 'system'
);
CREATE UNIQUE INDEX uk_settlement_no ON settlement (settle_no);
CREATE INDEX idx_settlement_partner ON settlement (partner_key, direction, settled_on);

CREATE TABLE settlement_allocation (
  id            INTEGER PRIMARY KEY,
  settlement_id INTEGER NOT NULL,
  entry_id      INTEGER NOT NULL,
  amount_cents  INTEGER NOT NULL,
  created_at    TEXT NOT NULL
);
CREATE UNIQUE INDEX uk_settlement_alloc ON settlement_allocation (settlement_id, entry_id);
CREATE INDEX idx_settlement_alloc_entry ON settlement_allocation (entry_id);

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'customer.read'), (2, 'customer.write'),
  (2, 'finance.read'), (2, 'finance.write'),
  (3, 'customer.read'), (3, 'finance.read');
)sql"},

    {8, "v8_print_template", R"sql(
CREATE TABLE print_template (
  id              INTEGER PRIMARY KEY,
  code            TEXT NOT NULL,
  name            TEXT NOT NULL,
  target_type     TEXT NOT NULL,
  target_key      TEXT NOT NULL,
  page_size       TEXT NOT NULL DEFAULT 'A4',
  orientation     TEXT NOT NULL DEFAULT 'PORTRAIT',
  paper_width_mm  INTEGER NOT NULL DEFAULT 0,
  paper_height_mm INTEGER NOT NULL DEFAULT 0,
  margin_mm       INTEGER NOT NULL DEFAULT 12,
  font_size_pt    INTEGER NOT NULL DEFAULT 10,
  header_text     TEXT NOT NULL DEFAULT '',
  footer_text     TEXT NOT NULL DEFAULT '',
  show_page_no    INTEGER NOT NULL DEFAULT 1,
  is_default      INTEGER NOT NULL DEFAULT 0,
  status          INTEGER NOT NULL DEFAULT 1,
  version         INTEGER NOT NULL DEFAULT 1,
  is_deleted      INTEGER NOT NULL DEFAULT 0,
  created_at      TEXT NOT NULL,
  created_by      TEXT NOT NULL DEFAULT 'system',
  updated_at      TEXT NOT NULL,
  updated_by      TEXT NOT NULL DEFAULT 'system',
  CHECK (target_type IN ('DOC', 'REPORT')),
  CHECK (page_size IN ('A4', 'A5', 'CUSTOM')),
  CHECK (orientation IN ('PORTRAIT', 'LANDSCAPE')),
  CHECK (paper_width_mm BETWEEN 0 AND 1000),
  CHECK (paper_height_mm BETWEEN 0 AND 1000),
  CHECK (margin_mm BETWEEN 0 AND 50),
  CHECK (font_size_pt BETWEEN 6 AND 24),
  CHECK (length(header_text) <= 500),
  CHECK (length(footer_text) <= 500),
  CHECK (show_page_no IN (0, 1)),
  CHECK (is_default IN (0, 1)),
  CHECK (status IN (0, 1)),
  CHECK (version >= 1),
  CHECK (is_deleted IN (0, 1)),
  CHECK (page_size <> 'CUSTOM' OR (paper_width_mm > 0 AND paper_height_mm > 0))
);
CREATE UNIQUE INDEX uk_print_template_code ON print_template (code);
CREATE INDEX idx_print_template_target ON print_template (target_type, target_key);
CREATE UNIQUE INDEX uk_print_template_default ON print_template (target_type, target_key)
  WHERE is_default = 1 AND is_deleted = 0;

CREATE TABLE print_template_column (
  id           INTEGER PRIMARY KEY,
  template_id  INTEGER NOT NULL REFERENCES print_template(id),
  column_key   TEXT NOT NULL,
  position     INTEGER NOT NULL,
  visible      INTEGER NOT NULL DEFAULT 1,
  width_mm     INTEGER NOT NULL DEFAULT 0,
  align        TEXT NOT NULL DEFAULT 'LEFT',
  font_size_pt INTEGER NOT NULL DEFAULT 0,
  bold         INTEGER NOT NULL DEFAULT 0,
  CHECK (position > 0),
  CHECK (visible IN (0, 1)),
  CHECK (width_mm BETWEEN 0 AND 500),
  CHECK (align IN ('LEFT', 'CENTER', 'RIGHT')),
  CHECK (font_size_pt = 0 OR font_size_pt BETWEEN 6 AND 24),
  CHECK (bold IN (0, 1))
);
CREATE UNIQUE INDEX uk_print_template_column_key ON print_template_column (template_id, column_key);
CREATE UNIQUE INDEX uk_print_template_column_pos ON print_template_column (template_id, position);

INSERT OR IGNORE INTO app_role_permission (role_id, permission) VALUES
  (2, 'print.template.read'), (2, 'print.template.write'),
  (3, 'print.template.read');
)sql"},

    {9, "v9_sales_order", R"sql(
ALTER TABLE doc_header ADD COLUMN order_status TEXT NOT NULL DEFAULT '';
ALTER TABLE doc_line ADD COLUMN converted_qty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE doc_line ADD COLUMN source_order_line_id INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_doc_line_source_order ON doc_line (source_order_line_id);
)sql"},

    {10, "v10_session", R"sql(
CREATE TABLE app_session (
  token_hash   TEXT PRIMARY KEY,
  user_id      INTEGER NOT NULL REFERENCES app_user(id),
  csrf         TEXT NOT NULL,
  created_at   TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  expires_at   TEXT NOT NULL
);
CREATE INDEX idx_app_session_user ON app_session (user_id);
CREATE INDEX idx_app_session_expires ON app_session (expires_at);
)sql"},
};

}  // namespace

// The span points into the constexpr array, which has static storage, so it stays valid for the
// whole run. The array order, 1 to 10, is the order in which migration_list appends these steps
// and in which they are applied; later ones build on earlier ones, as when version 3 grants rights
// to the roles that version 2 inserts.
std::span<const MigrationStep> migrations_v01_v10() { return kStepsV01ToV10; }

}  // namespace vantri
