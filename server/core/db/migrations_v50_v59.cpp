// Migrations from 50 on. Released texts: never edit one, add a new step instead (a text
// made faster with the same result records the released text's checksum, migration_step.h).
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

constexpr MigrationStep kStepsV50ToV59[] = {
    // Cost-adjustment lines without a book quantity that 生成调整草稿 may have drafted: the
    // releases before the one that first applied step 47 kept none on the lines they
    // drafted; every release since keeps it on each, so a line of a document made after
    // step 47 was applied and without one was typed, and stays so.
    // A document made earlier is told by what the database kept of it: the request journal
    // row of its request id names the route that made it (the drafting route, or the form's
    // save); without one, a document saved as a draft (its save_draft audit row) whose line
    // has the route's reason is the route's, as nothing else saves one so. Such a line of a
    // document never changed in the form (no update_draft audit row) was drafted: it gets
    // the book quantity of its pair before its own ledger row (before the draft was saved
    // while it is still open), so the check takes its difference out once and an approval
    // of the open draft is checked like any other. A line of such a document changed in the
    // form before step 47 may have been moved, added or retyped there: nothing tells, and
    // adjust_origin_unknown marks it; it keeps its amount in the check, which names its
    // document beside the pair. Marks the first text of step 49 set are cleared first.
    {50, "v50_cost_adjustment_lines_of_older_releases", R"sql(
UPDATE doc_line SET adjust_origin_unknown = 0 WHERE adjust_origin_unknown <> 0;
CREATE TEMP TABLE v50_route_line (id INTEGER PRIMARY KEY, changed INTEGER NOT NULL);
INSERT INTO v50_route_line (id, changed)
  SELECT id, changed FROM (
    SELECT d.id, d.adjust_reason,
           h.created_at < (SELECT applied_at FROM schema_migration WHERE version = 47) AS older,
           (SELECT j.path FROM request_journal j
            WHERE j.request_id = h.request_id AND j.undone_backup IS NULL) AS made_by,
           EXISTS (SELECT 1 FROM audit_log a
                   WHERE a.entity = 'document' AND a.entity_id = h.id AND a.action = 'save_draft') AS saved_as_draft,
           EXISTS (SELECT 1 FROM audit_log a
                   WHERE a.entity = 'document' AND a.entity_id = h.id AND a.action = 'update_draft') AS changed
    FROM doc_line d JOIN doc_header h ON h.id = d.doc_id
    WHERE h.doc_type = 'CST_ADJ' AND d.adjust_cents <> 0 AND d.book_qty IS NULL)
  WHERE CASE WHEN made_by IS NOT NULL THEN made_by = '/api/cost-adjustments/drafts' AND (older OR NOT changed)
             ELSE older AND saved_as_draft AND adjust_reason = '成本重算差异' END;
UPDATE doc_line SET book_qty = (
  SELECT COALESCE(SUM(l.qty), 0) FROM stock_ledger l
  WHERE l.item_id = doc_line.item_id AND l.warehouse_id = doc_line.warehouse_id
    AND l.id < COALESCE((SELECT MIN(a.id) FROM stock_ledger a WHERE a.doc_line_id = doc_line.id), doc_line.doc_id))
WHERE id IN (SELECT id FROM v50_route_line WHERE NOT changed);
UPDATE doc_line SET adjust_origin_unknown = 1 WHERE id IN (SELECT id FROM v50_route_line WHERE changed);
DROP TABLE v50_route_line;
CREATE INDEX idx_doc_line_origin_unknown ON doc_line (item_id, warehouse_id) WHERE adjust_origin_unknown <> 0;
)sql"},
    // A pair at or below quantity 0 holds no value: an issue past zero moves goods at cost 0,
    // so the ledger refuses only a row that moves neither quantity nor value. A row keeps
    // the part of its move's value that went to the cost of goods instead of the pair
    // (cost_diff_cents: a receipt covering goods issued past zero, a move that leaves the
    // pair at 0); NULL on the rows carried over, which were booked without that rule. An
    // older release opening the file writes its rows with NULL there too. The reports read
    // the rows that carry one through their own index.
    {51, "v51_stock_ledger_zero_stock", R"sql(
CREATE TABLE stock_ledger_v51 (
  id              INTEGER PRIMARY KEY,
  doc_id          INTEGER NOT NULL,
  doc_line_id     INTEGER NOT NULL,
  biz_type        TEXT NOT NULL,
  biz_time        TEXT NOT NULL,
  warehouse_id    INTEGER NOT NULL REFERENCES warehouse(id),
  item_id         INTEGER NOT NULL REFERENCES item(id),
  qty             INTEGER NOT NULL,
  amount_cents    INTEGER NOT NULL,
  created_at      TEXT NOT NULL,
  batch_no        TEXT NOT NULL DEFAULT '',
  expiry_date     TEXT NOT NULL DEFAULT '',
  cost_diff_cents INTEGER,
  CHECK (qty <> 0 OR amount_cents <> 0)
);
INSERT INTO stock_ledger_v51 (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
                              amount_cents, created_at, batch_no, expiry_date)
SELECT id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
       amount_cents, created_at, batch_no, expiry_date
FROM stock_ledger;
DROP TABLE stock_ledger;
ALTER TABLE stock_ledger_v51 RENAME TO stock_ledger;
CREATE INDEX idx_stock_ledger_item_wh_time ON stock_ledger (item_id, warehouse_id, biz_time, id);
CREATE INDEX idx_stock_ledger_doc ON stock_ledger (doc_id);
CREATE UNIQUE INDEX uk_stock_ledger_doc_line ON stock_ledger (doc_line_id, biz_type);
CREATE INDEX idx_stock_ledger_cost_diff ON stock_ledger (doc_id, item_id, cost_diff_cents) WHERE cost_diff_cents <> 0;
)sql"},
    // What a document's partner owes is what its lines come to with tax. Older releases
    // posted the entered amounts, without the tax of prices typed without it: each such
    // entry takes its document's total with tax, keeps what was settled on it, and its
    // state follows (one that was settled in full is partly settled now). A voided entry
    // takes it too and stays voided. Stock moves stay as booked.
    {52, "v52_entries_owe_amounts_with_tax", R"sql(
CREATE TEMP TABLE v52_owed (entry_id INTEGER PRIMARY KEY, amount_cents INTEGER NOT NULL);
INSERT INTO v52_owed (entry_id, amount_cents)
  SELECT e.id, CASE WHEN e.doc_type IN ('SAL_RET', 'PUR_RET') THEN -t.with_tax ELSE t.with_tax END
  FROM ar_ap_entry e
  JOIN (SELECT doc_id, SUM(net_cents + tax_cents) AS with_tax,
               MAX(price_includes_tax = 0 AND tax_cents <> 0) AS tax_added
        FROM doc_line WHERE doc_id IN (SELECT doc_id FROM ar_ap_entry WHERE doc_id > 0) GROUP BY doc_id) t
    ON t.doc_id = e.doc_id
  WHERE e.opening = 0 AND e.doc_type IN ('SAL_OUT', 'SAL_RET', 'PUR_IN', 'PUR_RET') AND t.tax_added;
UPDATE ar_ap_entry SET
  amount_cents = (SELECT amount_cents FROM v52_owed WHERE entry_id = ar_ap_entry.id),
  status = CASE WHEN status = 'VOIDED' THEN status
                WHEN settled_cents = 0 THEN 'OPEN'
                WHEN settled_cents = (SELECT amount_cents FROM v52_owed WHERE entry_id = ar_ap_entry.id) THEN 'SETTLED'
                ELSE 'PARTIAL' END
WHERE id IN (SELECT entry_id FROM v52_owed);
DROP TABLE v52_owed;
)sql"},
    // What a receipt or payment holds that no entry took (an advance, or the rest of one
    // allocated in part), in money of its own direction: its amount less its allocations,
    // each taken as money the same way when its entry is of the settlement's direction and
    // the other way when not (a refund gives a return's credit back). Kept on the row as
    // it is written, as allocations are written or changed and as the entries they name are
    // voided or restored (an allocation to a voided entry counts as none), so what a
    // counterparty has paid ahead is read from the few rows that hold something.
    // Documents without a counterparty record (a walk-in sale, a name typed without a
    // record) are settled at the counter and post no entry: the open entries such documents
    // posted before, untouched by any receipt or payment, are voided. Customers and
    // suppliers deleted while they still had open entries or an advance come back
    // disabled, so that the receipts and payments page offers them again.
    {53, "v53_partners_owe_what_the_pages_settle", R"sql(
ALTER TABLE settlement ADD COLUMN unallocated_cents INTEGER NOT NULL DEFAULT 0;
UPDATE settlement SET unallocated_cents = amount_cents - COALESCE((
  SELECT SUM(CASE WHEN e.direction = settlement.direction THEN a.amount_cents ELSE -a.amount_cents END)
  FROM settlement_allocation a JOIN ar_ap_entry e ON e.id = a.entry_id
  WHERE a.settlement_id = settlement.id AND e.status <> 'VOIDED'), 0);
CREATE INDEX idx_settlement_unallocated ON settlement (partner_key, settled_on) WHERE unallocated_cents <> 0;
CREATE TRIGGER settlement_unallocated_new AFTER INSERT ON settlement BEGIN
  UPDATE settlement SET unallocated_cents = NEW.amount_cents WHERE id = NEW.id;
END;
CREATE TRIGGER settlement_unallocated_insert AFTER INSERT ON settlement_allocation BEGIN
  UPDATE settlement SET unallocated_cents = unallocated_cents - (
    SELECT CASE WHEN e.direction = settlement.direction THEN NEW.amount_cents ELSE -NEW.amount_cents END
    FROM ar_ap_entry e WHERE e.id = NEW.entry_id AND e.status <> 'VOIDED')
  WHERE id = NEW.settlement_id AND EXISTS (SELECT 1 FROM ar_ap_entry WHERE id = NEW.entry_id AND status <> 'VOIDED');
END;
CREATE TRIGGER settlement_unallocated_update AFTER UPDATE OF amount_cents ON settlement_allocation BEGIN
  UPDATE settlement SET unallocated_cents = unallocated_cents - (
    SELECT CASE WHEN e.direction = settlement.direction THEN 1 ELSE -1 END * (NEW.amount_cents - OLD.amount_cents)
    FROM ar_ap_entry e WHERE e.id = NEW.entry_id AND e.status <> 'VOIDED')
  WHERE id = NEW.settlement_id AND EXISTS (SELECT 1 FROM ar_ap_entry WHERE id = NEW.entry_id AND status <> 'VOIDED');
END;
CREATE TRIGGER settlement_unallocated_void AFTER UPDATE OF status ON ar_ap_entry
WHEN (OLD.status = 'VOIDED') <> (NEW.status = 'VOIDED') BEGIN
  UPDATE settlement SET unallocated_cents = unallocated_cents
    + CASE WHEN NEW.status = 'VOIDED' THEN 1 ELSE -1 END * CASE WHEN NEW.direction = settlement.direction THEN 1 ELSE -1 END
      * (SELECT SUM(a.amount_cents) FROM settlement_allocation a WHERE a.settlement_id = settlement.id AND a.entry_id = NEW.id)
  WHERE id IN (SELECT settlement_id FROM settlement_allocation WHERE entry_id = NEW.id);
END;
UPDATE ar_ap_entry SET status = 'VOIDED'
WHERE doc_id > 0 AND opening = 0 AND partner_id = 0 AND partner_key LIKE 'T:%' AND status = 'OPEN' AND settled_cents = 0
  AND NOT EXISTS (SELECT 1 FROM settlement_allocation a WHERE a.entry_id = ar_ap_entry.id);
UPDATE customer SET is_deleted = 0, status = 0 WHERE is_deleted = 1 AND NOT EXISTS (
    SELECT 1 FROM partner p WHERE p.id = customer.id AND p.merged_into <> 0)
  AND (EXISTS (SELECT 1 FROM ar_ap_entry e WHERE e.direction = 1 AND e.status IN ('OPEN', 'PARTIAL')
                 AND e.amount_cents <> e.settled_cents AND e.partner_key IN ('C:' || customer.id, 'P:' || customer.id))
       OR (SELECT COALESCE(SUM(s.unallocated_cents), 0) FROM settlement s WHERE s.unallocated_cents <> 0 AND s.direction = 1
             AND s.partner_key IN ('C:' || customer.id, 'P:' || customer.id)) <> 0);
UPDATE supplier SET is_deleted = 0, status = 0 WHERE is_deleted = 1 AND NOT EXISTS (
    SELECT 1 FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id
    WHERE m.side = 'supplier' AND m.legacy_id = supplier.id AND p.merged_into <> 0)
  AND (EXISTS (SELECT 1 FROM ar_ap_entry e WHERE e.direction = -1 AND e.status IN ('OPEN', 'PARTIAL')
                 AND e.amount_cents <> e.settled_cents
                 AND (e.partner_key = 'S:' || supplier.id OR e.partner_key IN (
                   SELECT 'P:' || m.partner_id FROM partner_legacy_map m WHERE m.side = 'supplier' AND m.legacy_id = supplier.id)))
       OR (SELECT COALESCE(SUM(s.unallocated_cents), 0) FROM settlement s WHERE s.unallocated_cents <> 0 AND s.direction = -1
             AND (s.partner_key = 'S:' || supplier.id OR s.partner_key IN (
               SELECT 'P:' || m.partner_id FROM partner_legacy_map m WHERE m.side = 'supplier' AND m.legacy_id = supplier.id))) <> 0);
)sql"},
};

}  // namespace

std::span<const MigrationStep> migrations_v50_v59() { return kStepsV50ToV59; }

}  // namespace vantri
