// Cost-adjustment lines drafted from a difference the cost check lists (cost_recalc.h,
// cost_adjustment_drafts.h): such a line carries the book quantity of its pair when it
// was figured (`book_qty`; none on lines typed by hand; lines drafted by versions that
// kept none got theirs from the update, migration 50) and takes that difference out once.
// While a draft holding such a line for a pair is open (not deleted, not approved),
// another one for the pair is refused naming it. A line is approved only while its pair's
// book has not moved since the draft was made and the check, in the approval's own
// transaction, lists the pair at exactly its adjustment and no quantity difference: a
// difference taken out since (by another adjustment, or an earlier line of the same
// draft) or changed by a later move is refused instead of booked again. The check replays
// an approved line at nothing, so the difference it took out is gone from the list and a
// later one is new.
// Every function runs on the caller's write transaction; refusals are AppError and change
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "documents/doc_records.h"

struct sqlite3;

namespace vantri {

// 409 COST_DIFFERENCE_DRAFTED naming the open draft (its number in the words, its id as
// the figure "doc_id") when an open cost-adjustment draft already holds a drafted line for
// the pair of one of `lines`' drafted lines; INVALID_INPUT when two of them share a pair.
void require_no_open_difference_draft(sqlite3* db, const std::vector<DocLineInput>& lines);

// 409 COST_DIFFERENCE_CHANGED, naming the document that moved the book, when a ledger row
// of the pair of the drafted `line` was written after document `doc_id` was made, or when
// the check does not list the pair with no quantity difference and an amount difference
// equal to the line's adjustment. A line typed by hand passes.
void require_difference_as_drafted(sqlite3* db, std::int64_t doc_id, std::size_t line_no, const DocLineInput& line);

// The lines of a cost-adjustment draft being changed: a line without a book quantity takes
// the one of the stored line for the same pair, so the draft stays one made for that
// difference whatever the form sends back.
void keep_drafted_books(sqlite3* db, std::int64_t doc_id, std::vector<DocLineInput>& lines);

}  // namespace vantri
