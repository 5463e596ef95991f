// Approving a draft, and saving a new document as approved in one step.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/logger.h"
#include "core/request_context.h"
#include "documents/approved_document.h"
#include "documents/ar_ap_posting.h"
#include "documents/credit_check.h"
#include "documents/doc_rows.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"
#include "documents/request_repeat.h"
#include "documents/stock_moves.h"

#include <sqlite3.h>

namespace vantri {

namespace {

// A stored document turned back into validate_doc's input, with the header values that input
// lacks. line_ids runs parallel to input.lines: entry i is the id of line i.
struct StoredDraft {
    std::string status;
    std::string doc_no;
    std::int64_t version = 0;
    DocInput input;
    std::vector<std::int64_t> line_ids;
};

// The stored header and lines as the input they were saved from; NOT_FOUND "单据不存在".
StoredDraft read_stored_document(sqlite3* db, std::int64_t id) {
    Stmt h(db, R"(SELECT doc_type, status, warehouse_id, doc_date, customer, partner_id, doc_no, target_warehouse_id, customer_id, biz_category, salesperson_id, version FROM doc_header WHERE id = ?;)");
    h.bind_int(1, id);
    if (!h.step()) throw AppError("NOT_FOUND", "单据不存在");
    StoredDraft d;
    d.input.doc_type = h.column_text(0);
    d.status = h.column_text(1);
    d.input.warehouse_id = h.column_int(2);
    d.input.doc_date = h.column_text(3);
    d.input.partner = h.column_text(4);
    const std::int64_t partner_id = h.column_int(5);
    d.doc_no = h.column_text(6);
    d.input.target_warehouse_id = h.column_int(7);
    const std::int64_t customer_id = h.column_int(8);
    d.input.biz_category = h.column_text(9);
    d.input.salesperson_id = h.column_int(10);
    d.version = h.column_int(11);
    // The header has separate columns for customers and other partners, and the type tells which
    // one holds the id. An unknown type is let through here; approve refuses it at
    // require_doc_type.
    const DocType* type = find_doc_type(d.input.doc_type);
    d.input.partner_id = type != nullptr && type->partner_kind == kPartnerCustomer ? customer_id : partner_id;

    d.input.lines = read_doc_lines(db, id);
    for (const DocLineInput& line : d.input.lines) d.line_ids.push_back(line.line_id);
    return d;
}

void audit_approval(sqlite3* db, const DocType& type, std::int64_t id, std::string_view doc_no, const ValidatedDoc& v) {
    audit(db, "approve", "document", id, doc_no, document_audit_detail(type.code, v.total_qty, v.total_amount_cents));
}

}  // namespace

DocDetail DocumentEngine::approve(std::int64_t id, const CreditConfirmation& credit, std::int64_t version) {
    DocDetail approved;
    db_.write([&](sqlite3* c) {
        const StoredDraft d = read_stored_document(c, id);
        // Comes before check_version so that a late repeat learns the present state instead of a
        // plain conflict. If a draft at version 2 was approved and is now at 3, a second approval
        // naming 2 is told that it is approved; one naming 3 passes both checks and fails on the
        // status below.
        if (d.status != "DRAFT") check_act_not_done(d.status, d.version, version);
        check_version(id, d.version, version, "approve");
        if (d.status != "DRAFT") throw AppError("INVALID_STATUS", "只有草稿可以审核");
        const DocType& type = require_doc_type(d.input.doc_type);
        // The draft is checked again in full: it was saved under the looser draft rules, and its
        // items, warehouse or partner may have been disabled since. The totals written below come
        // from this run, not from the stored header.
        const ValidatedDoc v = validate_doc(c, d.input, type, true, true);
        check_credit_limit(c, type, d.input, v, id, credit, credit_limit_mode_);
        if (type.posts_stock) {
            move_document_stock(c, type, {id, d.input.warehouse_id, d.input.target_warehouse_id, v.biz_time},
                                d.input.lines, d.line_ids);
        }

        const Stamp stamp = current_stamp();
        std::string sql =
            R"(UPDATE doc_header SET status = 'APPROVED', total_qty = ?, total_amount_cents = ?, salesperson_id = ?, salesperson_name = ?, approved_at = ?, approved_by = ?, version = version + 1 WHERE id = ?)";
        // The eighth placeholder exists only when a version was given, so the bind further down
        // has the same condition.
        if (version >= 0) sql += " AND version = ?";
        sql += ";";
        Stmt up(c, sql);
        up.bind_int(1, v.total_qty)
            .bind_int(2, v.total_amount_cents)
            .bind_int(3, v.salesperson_id)
            .bind_text(4, v.salesperson_name)
            .bind_text(5, stamp.at)
            .bind_text(6, stamp.by)
            .bind_int(7, id);
        if (version >= 0) up.bind_int(8, version);
        up.run();
        // Must directly follow the update, as sqlite3_changes reports the latest change on the
        // connection. No changed row means the version no longer matches, and the exception also
        // takes back the stock moves written above.
        if (sqlite3_changes(c) == 0) throw AppError("VERSION_CONFLICT", "单据已被他人修改，请刷新后重试");
        if (type.is_order == 1) {
            Stmt(c, R"(UPDATE doc_header SET order_status = 'CONFIRMED' WHERE id = ?;)").bind_int(1, id).run();
        }
        post_ar_ap_entry(c, type, d.input, v, id, d.doc_no);
        audit_approval(c, type, id, d.doc_no, v);
        approved = read_doc_detail(c, id);
    });
    // Runs after db_.write has returned, so the approval stands whatever happens here; approved
    // was read inside the transaction and does not show later changes.
    if (draft_changed_hook_) draft_changed_hook_(id);
    return approved;
}

DocumentEngine::Created DocumentEngine::save_and_approve(const DocInput& in, const CreditConfirmation& credit) {
    // Refuses an unknown type before a write transaction is opened.
    require_doc_type(in.doc_type);
    Created created;
    db_.write([&](sqlite3* c) { created = save_and_approve_in(c, in, credit); });
    return created;
}

DocumentEngine::Created DocumentEngine::save_and_approve_in(sqlite3* c, const DocInput& in,
                                                            const CreditConfirmation& credit) const {
    const DocType& type = require_doc_type(in.doc_type);
    // The flag is false here and true in save_draft, which keeps an approval and a draft of the
    // same content apart as requests.
    const std::string digest = in.request_id.empty() ? std::string() : document_request_digest(in, false);
    // A repeat is answered before any validation, so it still gets its document when, for example,
    // the warehouse has been disabled since or the first run used up the customer's credit.
    if (auto existing = find_by_request_id(c, in.request_id)) {
        if (!existing->digest.empty()) {
            require_same_request(existing->digest, digest, existing->doc.doc_no);
        } else if (existing->doc.status == "DRAFT") {
            throw AppError("DUPLICATE_REQUEST", "该请求已存为草稿：" + existing->doc.doc_no + "，请打开草稿审核");
        }
        return existing->doc;
    }
    if (in.request_id.empty()) {
        log_message(LogLevel::WARN, "保存单据未带 request_id（无幂等键）: doc_type=" + type.code);
    }
    const ValidatedDoc v = validate_doc(c, in, type, true, true);
    // Drawn before anything is written because the credit check takes the id too; the document is
    // then stored under this same id.
    const std::int64_t id = generate_id();
    check_credit_limit(c, type, in, v, id, credit, credit_limit_mode_);
    Created created = write_approved_document(c, type, in, v, id, type.is_order == 1 ? "CONFIRMED" : "", digest);
    // Gives the version that saving a draft (0) and approving it (plus 1) would have reached. The
    // returned record is set by hand to match the row.
    Stmt(c, R"(UPDATE doc_header SET version = 1 WHERE id = ?;)").bind_int(1, created.id).run();
    created.version = 1;
    audit_approval(c, type, created.id, created.doc_no, v);
    return created;
}

}  // namespace vantri
