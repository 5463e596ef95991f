// Turning differences that the cost recalculation lists into a cost-adjustment draft:
// one "CST_ADJ" line per chosen (item, warehouse) pair whose adjustment is the pair's
// amount difference (replay − book), so that approving the draft brings the stored value
// to the replayed one. Each pair is recalculated afresh; the recalculations only read,
// so a refused pair leaves nothing behind. Pairs with a quantity difference belong to a
// stock count and are refused. Each line carries the book quantity it was figured against,
// which makes it one drafted from a difference (difference_adjustments.h): a pair already
// in an open draft is refused naming that draft, and an approval after the pair's book
// moved the difference is refused. A request id makes the request safe to send again: the
// draft is kept with the id and a digest of the picks (request_repeat.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documents/doc_records.h"

namespace vantri {

class CostRecalcService;
class DocumentEngine;

struct CostDifferencePick {
    std::int64_t item_id = 0;
    std::int64_t warehouse_id = 0;
    std::string reason = "成本重算差异";
};

// The picks of a request body {"lines":[{"item_id","warehouse_id","reason"}, …]}.
// INVALID_INPUT "请选择要生成调整单的差异行" unless the body is an object whose "lines" is
// a non-empty array; an element that is not an object, or a key of the wrong kind, is
// the JSON library's type error.
std::vector<CostDifferencePick> cost_difference_picks_from_json(const nlohmann::json& body);

// The draft's input: NO_DIFFERENCE "该商品与仓库没有成本差异" for a pair the recalculation
// does not list (an id of 0 included), QTY_DIFF "数量差异请使用盘点单处理" for one whose
// quantity differs, NO_DIFFERENCE "该商品与仓库没有金额差异" for one without an amount
// difference.
DocInput cost_adjustment_draft(const CostRecalcService& recalc, const std::vector<CostDifferencePick>& picks);

// Saves the draft of `picks`. A non-empty request id that a document already carries is
// looked up before any pair is recalculated: the same picks answer that document as it is
// now (a draft, or approved since, when the check no longer lists the difference it
// booked) and write nothing; other picks, or a document saved by another kind of request,
// are refused with 409 "DUPLICATE_REQUEST" naming it. Otherwise a new draft is saved,
// unless an open draft already holds a chosen pair: 409 "COST_DIFFERENCE_DRAFTED" names it.
CreatedDoc save_cost_adjustment_draft(DocumentEngine& documents, const CostRecalcService& recalc,
                                      const std::vector<CostDifferencePick>& picks, const std::string& request_id);

}  // namespace vantri
