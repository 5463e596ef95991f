// What the request journal adds to its answer to a repeat of a write that created a
// document, an order's conversion or a receipt or payment: the record named as it is now,
// as the page shows it after a lost answer (a document reversed since is "VOIDED"; a
// receipt reversed since names its counter record); one the database no longer holds (a
// draft deleted since) is refused with request_record_gone. Each rule reads only; none
// writes. Each of these routes but the change and approval of a document takes its request
// id in its body too.
#pragma once

#include "http/route_list.h"

namespace vantri {

// The answer of a change or an approval of document {id}, the whole document: kept as its
// id, number and the version it made, answered as the document is now with that version as
// "written_version" (none for a row kept without it).
RepeatRule document_detail_repeat_rule();
// The answer {id, doc_no, version, status} of a new document: version and status now. Other content asking for approval under the id of a draft still
// a draft: "DUPLICATE_REQUEST" "该请求已存为草稿：<doc_no>，请打开草稿审核" with `doc_id`.
RepeatRule document_repeat_rule();
// The answer of a cost-adjustment draft, as a document's; any other content under its id
// is refused with the journal's words.
RepeatRule cost_adjustment_repeat_rule();
// The answer {doc_id, doc_no, status, order_status} of a conversion of order {id}.
RepeatRule conversion_repeat_rule();
// The answer of a receipt or payment: `reversed_by` now.
RepeatRule settlement_repeat_rule();

}  // namespace vantri
