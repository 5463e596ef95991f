// Migrations from 40 on. Released texts: never edit one, add a new step instead (a text
// made faster with the same result records the released text's checksum, migration_step.h).
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

constexpr MigrationStep kStepsV40ToV49[] = {
    {40, "v40_ar_ap_open_partner_index", R"sql(
CREATE INDEX idx_ar_ap_open_partner ON ar_ap_entry (partner_id, direction, status, amount_cents, settled_cents)
WHERE status IN ('OPEN', 'PARTIAL');
)sql"},
    {41, "v41_ar_ap_open_key_index", R"sql(
CREATE INDEX idx_ar_ap_open_key ON ar_ap_entry (direction, partner_key, biz_date, due_date, partner_name, amount_cents, settled_cents)
WHERE status IN ('OPEN', 'PARTIAL');
CREATE INDEX idx_settlement_settled_on ON settlement (settled_on);
)sql"},
    // What the open entries owe, kept per counterparty as entries change: one row per
    // direction and key for the entries due on a plain date (dated = 1, odd_due = ''),
    // one per distinct due text for the others; every entry has its row, open or not.
    // entries counts the open entries that owe something. A sum that once left 64 bits is
    // flagged and never trusted again. An entry's share is added or taken away through
    // the view's trigger, which holds the arithmetic; only the commonest change, an amount,
    // settled amount or state changed in place, applies its difference to its row directly,
    // one statement per entry where a receipt of many entries would otherwise pay two.
    {42, "v42_ar_ap_open_totals", R"sql(
CREATE TABLE ar_ap_open_total (
  direction         INTEGER NOT NULL,
  partner_key       TEXT NOT NULL,
  dated             INTEGER NOT NULL,
  odd_due           TEXT NOT NULL,
  entries           INTEGER NOT NULL,
  outstanding_cents INTEGER NOT NULL,
  overflowed        INTEGER NOT NULL,
  PRIMARY KEY (direction, partner_key, dated, odd_due)
);
CREATE VIEW ar_ap_open_change (sign, direction, partner_key, due_date, status, amount_cents, settled_cents) AS
  SELECT 0, direction, partner_key, odd_due, '', outstanding_cents, outstanding_cents FROM ar_ap_open_total WHERE 0;
CREATE TRIGGER ar_ap_open_change_apply INSTEAD OF INSERT ON ar_ap_open_change BEGIN
  INSERT INTO ar_ap_open_total (direction, partner_key, dated, odd_due, entries, outstanding_cents, overflowed)
  SELECT NEW.direction, NEW.partner_key, d.dated, CASE WHEN d.dated THEN '' ELSE NEW.due_date END,
         NEW.sign * (d.open AND NEW.amount_cents <> NEW.settled_cents), d.share, typeof(d.share) <> 'integer'
  FROM (SELECT NEW.due_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND julianday(NEW.due_date) IS NOT NULL AS dated,
               NEW.status IN ('OPEN', 'PARTIAL') AS open,
               CASE WHEN NEW.status IN ('OPEN', 'PARTIAL') THEN NEW.sign * (NEW.amount_cents - NEW.settled_cents) ELSE 0 END AS share) d
  WHERE true
  ON CONFLICT (direction, partner_key, dated, odd_due) DO UPDATE SET
    entries = entries + excluded.entries,
    outstanding_cents = outstanding_cents + excluded.outstanding_cents,
    overflowed = overflowed OR excluded.overflowed OR typeof(outstanding_cents + excluded.outstanding_cents) <> 'integer';
END;
CREATE TRIGGER ar_ap_open_total_insert AFTER INSERT ON ar_ap_entry BEGIN
  INSERT INTO ar_ap_open_change VALUES (1, NEW.direction, NEW.partner_key, NEW.due_date, NEW.status, NEW.amount_cents, NEW.settled_cents);
END;
CREATE TRIGGER ar_ap_open_total_delete AFTER DELETE ON ar_ap_entry BEGIN
  INSERT INTO ar_ap_open_change VALUES (-1, OLD.direction, OLD.partner_key, OLD.due_date, OLD.status, OLD.amount_cents, OLD.settled_cents);
END;
CREATE TRIGGER ar_ap_open_total_move AFTER UPDATE OF direction, partner_key, due_date ON ar_ap_entry
WHEN OLD.direction <> NEW.direction OR OLD.partner_key <> NEW.partner_key OR OLD.due_date <> NEW.due_date BEGIN
  INSERT INTO ar_ap_open_change VALUES (-1, OLD.direction, OLD.partner_key, OLD.due_date, OLD.status, OLD.amount_cents, OLD.settled_cents);
  INSERT INTO ar_ap_open_change VALUES (1, NEW.direction, NEW.partner_key, NEW.due_date, NEW.status, NEW.amount_cents, NEW.settled_cents);
END;
CREATE TRIGGER ar_ap_open_total_update AFTER UPDATE OF amount_cents, settled_cents, status ON ar_ap_entry
WHEN OLD.direction = NEW.direction AND OLD.partner_key = NEW.partner_key AND OLD.due_date = NEW.due_date
 AND (OLD.amount_cents <> NEW.amount_cents OR OLD.settled_cents <> NEW.settled_cents
      OR (OLD.status IN ('OPEN', 'PARTIAL')) <> (NEW.status IN ('OPEN', 'PARTIAL'))) BEGIN
  UPDATE ar_ap_open_total SET
    entries = entries + ((NEW.status IN ('OPEN', 'PARTIAL') AND NEW.amount_cents <> NEW.settled_cents)
                         - (OLD.status IN ('OPEN', 'PARTIAL') AND OLD.amount_cents <> OLD.settled_cents)),
    outstanding_cents = outstanding_cents
      + (CASE WHEN NEW.status IN ('OPEN', 'PARTIAL') THEN NEW.amount_cents - NEW.settled_cents ELSE 0 END
         - CASE WHEN OLD.status IN ('OPEN', 'PARTIAL') THEN OLD.amount_cents - OLD.settled_cents ELSE 0 END),
    overflowed = overflowed OR typeof(outstanding_cents
      + (CASE WHEN NEW.status IN ('OPEN', 'PARTIAL') THEN NEW.amount_cents - NEW.settled_cents ELSE 0 END
         - CASE WHEN OLD.status IN ('OPEN', 'PARTIAL') THEN OLD.amount_cents - OLD.settled_cents ELSE 0 END)) <> 'integer'
  WHERE direction = NEW.direction AND partner_key = NEW.partner_key
    AND dated = (NEW.due_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND julianday(NEW.due_date) IS NOT NULL)
    AND odd_due = CASE WHEN NEW.due_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND julianday(NEW.due_date) IS NOT NULL
                       THEN '' ELSE NEW.due_date END;
END;
INSERT INTO ar_ap_open_change SELECT 1, direction, partner_key, due_date, status, amount_cents, settled_cents FROM ar_ap_entry;
CREATE INDEX idx_ar_ap_open_due ON ar_ap_entry (due_date, direction, partner_key, biz_date, partner_name, amount_cents, settled_cents)
WHERE status IN ('OPEN', 'PARTIAL');
)sql"},
    // The book quantity a stock-count line was counted against; NULL on the lines stored
    // before it was kept, which count against the balance when approved.
    {43, "v43_doc_line_book_qty", R"sql(
ALTER TABLE doc_line ADD COLUMN book_qty INTEGER;
)sql"},
    // What identifies the content of a submission stored under its request id: a repeat
    // of the id with other content is refused instead of answered with the first record.
    // Empty on documents saved before it was kept. Receipts and payments take a request
    // id of their own.
    {44, "v44_request_digest", R"sql(
ALTER TABLE doc_header ADD COLUMN request_digest TEXT NOT NULL DEFAULT '';
ALTER TABLE settlement ADD COLUMN request_id TEXT NOT NULL DEFAULT '';
ALTER TABLE settlement ADD COLUMN request_digest TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX uk_settlement_request ON settlement (request_id) WHERE request_id <> '';
)sql"},
    // The request journal: every write sent with a request id, its sender, what identifies
    // its content and the answer it was given (status NULL while only the write is
    // committed), so that the same request sent again is answered, not carried out again.
    {45, "v45_request_journal", R"sql(
CREATE TABLE request_journal (
  request_id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  digest TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER,
  answer TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_request_journal_created ON request_journal (created_at);
)sql"},
    // A kept id's digest is keyed by a secret outside the file (32 hex digits); rows whose
    // digest is still a plain SHA-256 (64 hex digits) await cleaning at the next start,
    // found through the partial index. undone_backup and undone_at are set on ids carried
    // in from a database a restore replaced: the write they stand for is not in this file,
    // a restore to that backup file at that time undid it. request_journal_clock holds the
    // last local time at which the pruner found the clock consistent.
    {46, "v46_request_journal_keyed", R"sql(
ALTER TABLE request_journal ADD COLUMN undone_backup TEXT;
ALTER TABLE request_journal ADD COLUMN undone_at TEXT;
CREATE INDEX idx_request_journal_unkeyed ON request_journal (request_id) WHERE length(digest) = 64;
CREATE TABLE request_journal_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  trusted_at TEXT NOT NULL
);
)sql"},
    // Beside the time the pruner trusted at its last round, the wall clock it read then, so
    // that the next start can tell how long the server was stopped by that clock.
    {47, "v47_request_journal_clock_wall", R"sql(
ALTER TABLE request_journal_clock ADD COLUMN wall_at TEXT;
)sql"},
    // An id written while the wall clock read earlier than the time trusted (a clock set
    // back) is stamped with the time trusted, which is no later than its true time;
    // behind_since, the first such stamp, tells the pruner to stamp those ids anew with the
    // wall clock's time once the clock is right again. Ids an older release stamped under a
    // clock set back read older than an id written before them: they take that id's time
    // and are marked the same way (ids carried in by a restore keep their own times). The
    // ids to stamp are keyed by rowid, so each is found at once: the step's time grows with
    // the journal's length. The text first released looked each up by a scan (the same
    // result in time growing with the square of their number).
    {48, "v48_request_journal_clock_behind", R"sql(
ALTER TABLE request_journal_clock ADD COLUMN behind_since TEXT;
CREATE TEMP TABLE v48_stamped_behind (id INTEGER PRIMARY KEY, earlier TEXT NOT NULL);
INSERT INTO v48_stamped_behind (id, earlier)
  SELECT id, earlier FROM (
    SELECT rowid AS id, created_at,
           max(created_at) OVER (ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS earlier
    FROM request_journal WHERE undone_backup IS NULL)
  WHERE created_at < earlier;
UPDATE request_journal SET created_at = (SELECT earlier FROM v48_stamped_behind WHERE id = request_journal.rowid)
 WHERE rowid IN (SELECT id FROM v48_stamped_behind);
INSERT INTO request_journal_clock (id, trusted_at, behind_since)
  SELECT 1, newest, since FROM (SELECT (SELECT max(created_at) FROM request_journal) AS newest, min(earlier) AS since
                                FROM v48_stamped_behind)
  WHERE since IS NOT NULL
  ON CONFLICT (id) DO UPDATE SET behind_since = excluded.behind_since;
DROP TABLE v48_stamped_behind;
)sql", "5f4e1e66d77d1977"},
    // Adds the column adjust_origin_unknown. The first text of this step also marked lines
    // of the route's reason on documents saved as drafts as drafted (a book quantity), and
    // the others of unknown origin, which took lines typed with that reason since drafted
    // lines kept a book quantity for drafted ones; the second text marked nothing, which
    // took the lines older releases drafted without one for typed. Both record the first
    // text's checksum. Step 50 tells those lines and clears the first text's marks; a book
    // quantity the first text set cannot be told from a drafted one and stays.
    {49, "v49_cost_adjustment_drafted_lines", R"sql(
ALTER TABLE doc_line ADD COLUMN adjust_origin_unknown INTEGER NOT NULL DEFAULT 0;
)sql", "4b6f0b9aedadcdcd"},
};

}  // namespace

std::span<const MigrationStep> migrations_v40_v49() { return kStepsV40ToV49; }

}  // namespace vantri
