/*
 * Reduces the content of a write to a digest and refuses a request id reused with other content or
 * by another user. The input structs are first rebuilt as JSON under fixed keys, then
 * request_digest hashes that text together with the kind of write. The two require functions
 * return silently when the request matches and throw otherwise.
 */
#include "documents/request_repeat.h"

#include "core/request_context.h"

#include "core/app_error.h"
#include "core/sha256.h"

namespace vantri {

std::string request_digest(std::string_view kind, const nlohmann::json& content) {
    std::string text(kind);
    // dump() without indentation escapes line breaks inside strings, so this newline marks where
    // the kind ends and the content begins.
    text += '\n';
    text += content.dump();
    return sha256_hex(sha256(text));
}

std::string document_request_digest(const DocInput& in, bool as_draft) {
    // An array keeps its order, so the same lines sent in another order give another digest.
    nlohmann::json lines = nlohmann::json::array();
    for (const DocLineInput& l : in.lines) {
        // A field left out here is invisible to the comparison: two requests differing only in it
        // would pass as the same. Adding or renaming a key changes the digests, so those already
        // stored no longer match. An absent book_qty is written as null and so differs from 0.
        lines.push_back({{"item_id", l.item_id},
                         {"qty", l.qty},
                         {"price_cents", l.price_cents},
                         {"warehouse_id", l.warehouse_id},
                         {"adjust_cents", l.adjust_cents},
                         {"adjust_reason", l.adjust_reason},
                         {"tax_rate_bp", l.tax_rate_bp},
                         {"price_includes_tax", l.price_includes_tax},
                         {"book_qty", l.book_qty ? nlohmann::json(*l.book_qty) : nlohmann::json()}});
    }
    return request_digest(as_draft ? "document draft" : "document approved",
                          {{"doc_type", in.doc_type},
                           {"warehouse_id", in.warehouse_id},
                           {"target_warehouse_id", in.target_warehouse_id},
                           {"doc_date", in.doc_date},
                           {"partner_id", in.partner_id},
                           {"partner", in.partner},
                           {"biz_category", in.biz_category},
                           {"salesperson_id", in.salesperson_id},
                           {"remark", in.remark},
                           {"lines", std::move(lines)}});
}

std::string conversion_request_digest(std::int64_t order_id, const OrderConvertInput& in) {
    nlohmann::json lines = nlohmann::json::array();
    for (const OrderConvertLine& l : in.lines) {
        lines.push_back({{"order_line_id", l.order_line_id}, {"qty", l.qty}, {"price_cents", l.price_cents}});
    }
    return request_digest("order conversion", {{"order_id", order_id},
                                               {"warehouse_id", in.warehouse_id},
                                               {"doc_date", in.doc_date},
                                               {"lines", std::move(lines)}});
}

void require_same_request(std::string_view stored_digest, std::string_view digest, std::string_view record_no) {
    if (stored_digest == digest) return;
    throw AppError("DUPLICATE_REQUEST", "该请求已保存为 " + std::string(record_no) +
                                            "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交");
}

void require_own_request(std::string_view stored_by) {
    // insert_settlement stores this same stamp value as created_by, which is what find_requested
    // passes in here.
    if (stored_by == current_stamp().by) return;
    throw AppError("DUPLICATE_REQUEST", "该请求号已被其他用户使用：本次提交未保存，请重新提交");
}

}  // namespace vantri
