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
};

}  // namespace

std::span<const MigrationStep> migrations_v50_v59() { return kStepsV50ToV59; }

}  // namespace vantri
