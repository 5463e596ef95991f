/*
 * Turns chosen cost differences into one draft document. The request body becomes picks, each pick
 * is recalculated and becomes one line, and the document engine saves the result. Saving first
 * asks the engine whether the request id was answered before, using a digest of the picks that is
 * then stored with the new draft.
 */
#include "documents/cost_adjustment_drafts.h"

#include "core/app_error.h"
#include "documents/cost_recalc.h"
#include "documents/document_engine.h"
#include "documents/request_repeat.h"
#include "http/request_params.h"

#include <algorithm>

namespace vantri {

namespace {

// Of drafting the picks: each pair and its reason, in the order asked for.
std::string cost_adjustment_request_digest(const std::vector<CostDifferencePick>& picks) {
    nlohmann::json lines = nlohmann::json::array();
    for (const CostDifferencePick& pick : picks) {
        lines.push_back({{"item_id", pick.item_id}, {"warehouse_id", pick.warehouse_id}, {"reason", pick.reason}});
    }
    return request_digest("cost adjustment draft", {{"lines", std::move(lines)}});
}

}  // namespace

std::vector<CostDifferencePick> cost_difference_picks_from_json(const nlohmann::json& body) {
    const auto lines = body.is_object() ? body.find("lines") : body.end();
    // The order matters: `lines` is dereferenced only after the body is known to be an object that
    // has the key.
    if (!body.is_object() || lines == body.end() || !lines->is_array() || lines->empty()) {
        throw AppError("INVALID_INPUT", "请选择要生成调整单的差异行");
    }
    std::vector<CostDifferencePick> picks;
    for (const nlohmann::json& element : *lines) {
        require_json_object(element);
        CostDifferencePick pick;
        read_json_field(element, "item_id", pick.item_id);
        read_json_field(element, "warehouse_id", pick.warehouse_id);
        read_json_field(element, "reason", pick.reason);
        picks.push_back(std::move(pick));
    }
    return picks;
}

DocInput cost_adjustment_draft(const CostRecalcService& recalc, const std::vector<CostDifferencePick>& picks) {
    DocInput draft;
    draft.doc_type = "CST_ADJ";
    for (const CostDifferencePick& pick : picks) {
        const CostRecalcResult result = recalc.recalculate(pick.item_id, pick.warehouse_id);
        // An id of 0 or below drops its filter from the recalculation, so the result can list
        // other pairs; both ids are compared to find the one picked.
        const auto found = std::find_if(result.differences.begin(), result.differences.end(), [&](const auto& d) {
            return d.item_id == pick.item_id && d.warehouse_id == pick.warehouse_id;
        });
        if (found == result.differences.end()) throw AppError("NO_DIFFERENCE", "该商品与仓库没有成本差异");
        // Tested before the amount, so a pair that differs in both is sent to a stock count.
        if (found->qty_diff != 0) throw AppError("QTY_DIFF", "数量差异请使用盘点单处理");
        if (found->amount_diff_cents == 0) throw AppError("NO_DIFFERENCE", "该商品与仓库没有金额差异");
        DocLineInput line;
        line.item_id = pick.item_id;
        line.warehouse_id = pick.warehouse_id;
        // Replay minus book: a book value of 1000 cents replayed at 1200 gives +200, and one
        // replayed at 900 gives -100.
        line.adjust_cents = found->amount_diff_cents;
        line.adjust_reason = pick.reason;
        line.book_qty = found->book_qty;
        draft.lines.push_back(std::move(line));
    }
    return draft;
}

CreatedDoc save_cost_adjustment_draft(DocumentEngine& documents, const CostRecalcService& recalc,
                                      const std::vector<CostDifferencePick>& picks, const std::string& request_id) {
    // Without a request id there is nothing to compare later, so the digest stays empty.
    const std::string digest = request_id.empty() ? std::string() : cost_adjustment_request_digest(picks);
    if (auto first = documents.requested(request_id, digest)) return *first;
    DocInput draft = cost_adjustment_draft(recalc, picks);
    draft.request_id = request_id;
    return documents.save_draft(draft, digest);
}

}  // namespace vantri
