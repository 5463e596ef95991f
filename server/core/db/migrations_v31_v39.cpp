// Migrations 31 to 39. Released texts: never edit one, add a new step instead.
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

// Moves the schema from version 31 to 39, mostly by adding columns whose defaults give existing
// rows a value, which SQLite requires for NOT NULL columns. Step 33 needs the app_setting table of
// step 22, and step 36 needs the partner table of step 28, where customers kept their ids; that is
// why customer_id can be looked up there directly.
constexpr MigrationStep kStepsV31ToV39[] = {
    {31, "v31_doc_request_version", R"sql(
ALTER TABLE doc_header ADD COLUMN request_id TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX uk_doc_header_request ON doc_header (request_id) WHERE request_id <> '';
ALTER TABLE doc_header ADD COLUMN version INTEGER NOT NULL DEFAULT 0;
)sql"},

    {32, "v32_user_login_lock", R"sql(
ALTER TABLE app_user ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0;
ALTER TABLE app_user ADD COLUMN failed_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE app_user ADD COLUMN locked_until TEXT NOT NULL DEFAULT '';
)sql"},

    {33, "v33_cost_basis", R"sql(
INSERT OR IGNORE INTO app_setting (key, value, updated_at, updated_by) VALUES
  ('cost_basis',            'INCLUSIVE', datetime('now', 'localtime'), 'system'),
  ('cost_basis_changed_at', '',          datetime('now', 'localtime'), 'system');
)sql"},

    {34, "v34_audit_client_ip_request", R"sql(
ALTER TABLE audit_log ADD COLUMN client_ip TEXT NOT NULL DEFAULT '';
ALTER TABLE audit_log ADD COLUMN request_id TEXT NOT NULL DEFAULT '';
)sql"},

    {35, "v35_doc_line_stock_ledger_batch_seam", R"sql(
ALTER TABLE doc_line ADD COLUMN batch_no TEXT NOT NULL DEFAULT '';
ALTER TABLE doc_line ADD COLUMN expiry_date TEXT NOT NULL DEFAULT '';
ALTER TABLE stock_ledger ADD COLUMN batch_no TEXT NOT NULL DEFAULT '';
ALTER TABLE stock_ledger ADD COLUMN expiry_date TEXT NOT NULL DEFAULT '';
)sql"},

    {36, "v36_doc_header_partner_id_backfill", R"sql(
-- Customer documents name the partner their customer ended up in after merges. A chain
-- that loops or breaks leads nowhere and leaves the document as it was.
WITH RECURSIVE chain (start_id, current_id) AS (
  SELECT id, id FROM partner WHERE is_customer = 1
  UNION
  SELECT chain.start_id, p.merged_into
  FROM chain
  JOIN partner p ON p.id = chain.current_id
  WHERE p.merged_into <> 0
),
final_partner (start_id, final_id) AS (
  SELECT chain.start_id, chain.current_id
  FROM chain
  JOIN partner p ON p.id = chain.current_id
  WHERE p.merged_into = 0
)
UPDATE doc_header
SET partner_id = (SELECT final_id FROM final_partner WHERE start_id = doc_header.customer_id)
WHERE partner_id = 0
  AND customer_id > 0
  AND customer_id IN (SELECT start_id FROM final_partner);
)sql"},

    {37, "v37_doc_header_list_index", R"sql(
DROP INDEX idx_doc_header_type_date;
CREATE INDEX idx_doc_header_type_date ON doc_header (doc_type, doc_date DESC, id DESC);
CREATE INDEX idx_doc_header_type_status ON doc_header (doc_type, status);
)sql"},

    {38, "v38_doc_header_remark", R"sql(
ALTER TABLE doc_header ADD COLUMN remark TEXT NOT NULL DEFAULT '';
)sql"},

    {39, "v39_local_remember_token", R"sql(
CREATE TABLE local_remember_token (
  id           INTEGER PRIMARY KEY,
  token_hash   TEXT NOT NULL,
  issued_at    TEXT NOT NULL,
  expires_at   TEXT NOT NULL,
  last_used_at TEXT NOT NULL
);
CREATE UNIQUE INDEX uk_local_remember_token_hash ON local_remember_token (token_hash);
)sql"},
};

}  // namespace

// The view lasts as long as the program, as the array is static.
std::span<const MigrationStep> migrations_v31_v39() { return kStepsV31ToV39; }

}  // namespace vantri
