// Saving, changing and deleting drafts.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/logger.h"
#include "documents/difference_adjustments.h"
#include "documents/doc_number.h"
#include "documents/doc_rows.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"
#include "documents/request_repeat.h"

#include <sqlite3.h>

namespace vantri {

namespace {

// Raised when a versioned UPDATE or DELETE hits no row; the exception ends the write callback, so
// earlier steps of the change are undone as well.
[[noreturn]] void version_conflict() { throw AppError("VERSION_CONFLICT", "单据已被他人修改，请刷新后重试"); }

// The document stored under the request id, when the request with `digest` saved it (or it
// was saved before digests were kept).
std::optional<CreatedDoc> stored_draft_request(sqlite3* c, std::string_view request_id, std::string_view digest) {
    auto existing = find_by_request_id(c, request_id);
    if (!existing) return std::nullopt;
    if (!existing->digest.empty()) require_same_request(existing->digest, digest, existing->doc.doc_no);
    return existing->doc;
}

}  // namespace

DocumentEngine::Created DocumentEngine::save_draft(const DocInput& in) {
    // Without a request id no repeat can be recognised, so no digest is worked out.
    return save_draft(in, in.request_id.empty() ? std::string() : document_request_digest(in, true));
}

std::optional<DocumentEngine::Created> DocumentEngine::requested(std::string_view request_id,
                                                                 std::string_view request_digest) const {
    std::optional<Created> found;
    if (request_id.empty()) return found;
    // A refusal thrown by the lookup passes through db_.read to the caller, so an empty result
    // means that nothing is stored under the id.
    db_.read([&](sqlite3* c) { found = stored_draft_request(c, request_id, request_digest); });
    return found;
}

DocumentEngine::Created DocumentEngine::save_draft(const DocInput& in, std::string_view request_digest) {
    const DocType& type = require_doc_type(in.doc_type);
    // A digest passed in without a request id is dropped, so the row never holds a digest that no
    // id leads to.
    const std::string digest(in.request_id.empty() ? std::string_view() : request_digest);
    Created created;
    db_.write([&](sqlite3* c) {
        // Lookup and insert share one write transaction, so two repeats arriving together cannot
        // both store a draft: the later one finds the row of the first.
        if (auto existing = stored_draft_request(c, in.request_id, digest)) {
            created = *existing;
            return;
        }
        if (in.request_id.empty()) {
            log_message(LogLevel::WARN, "保存草稿未带 request_id（无幂等键）: doc_type=" + type.code);
        }
        if (type.stock_kind == kStockCostAdjust) require_no_open_difference_draft(c, in.lines);
        // With both flags false a purchase draft may still lack its supplier and most types their
        // lines, and no partner is created for something that may be deleted again.
        const ValidatedDoc v = validate_doc(c, in, type, false, false);
        created.id = generate_id();
        // Drawn after validation and inside the transaction, from the checked date in v, since the
        // date in the input may be empty.
        created.doc_no = next_doc_no(c, type.doc_no_prefix, v.doc_date);
        created.version = 0;
        created.status = "DRAFT";
        insert_doc_header(c, created.id, created.doc_no, type.code, type.partner_kind, in, header_warehouse(type, in),
                          v, false, "", digest);
        std::vector<DocLineInput> lines = in.lines;
        insert_doc_lines(c, created.id, type, header_warehouse(type, in), lines);
        audit(c, "save_draft", "document", created.id, created.doc_no,
              document_audit_detail(type.code, v.total_qty, v.total_amount_cents));
    });
    return created;
}

DocDetail DocumentEngine::update_draft(std::int64_t id, const DocInput& in) {
    const DocType& type = require_doc_type(in.doc_type);
    DocDetail written;
    db_.write([&](sqlite3* c) {
        Stmt cur(c, R"(SELECT status, doc_type, doc_no, version FROM doc_header WHERE id = ?;)");
        cur.bind_int(1, id);
        if (!cur.step()) throw AppError("NOT_FOUND", "单据不存在");
        if (cur.column_text(0) != "DRAFT") throw AppError("INVALID_STATUS", "只有草稿可以编辑");
        // The document number was drawn with the prefix of the original type, so the type has to
        // stay.
        if (cur.column_text(1) != type.code) throw AppError("INVALID_INPUT", "不能修改单据类型");
        const std::string doc_no = cur.column_text(2);
        check_version(id, cur.column_int(3), in.version, "update_draft");

        const ValidatedDoc v = validate_doc(c, in, type, false, false);
        // The number, request id and digest are not among the columns set. A draft moved to
        // another date keeps its old number, and a repeat of the request that first saved it is
        // answered with the changed draft.
        std::string sql =
            R"(UPDATE doc_header SET doc_date = ?, warehouse_id = ?, target_warehouse_id = ?, partner_id = ?, customer_id = ?, customer = ?, biz_category = ?, salesperson_id = ?, salesperson_name = ?, total_qty = ?, total_amount_cents = ?, remark = ?, version = version + 1 WHERE id = ?)";
        if (in.version >= 0) sql += " AND version = ?";
        sql += ";";
        Stmt up(c, sql);
        // Fills placeholders 1 to 9, from doc_date to salesperson_name; the binds below go on at
        // 10. A column added to the front of the statement shifts all of them.
        bind_header_values(c, up, 1, type.partner_kind, in, header_warehouse(type, in), v);
        up.bind_int(10, v.total_qty)
            .bind_int(11, v.total_amount_cents)
            .bind_text(12, in.remark)
            .bind_int(13, id);
        if (in.version >= 0) up.bind_int(14, in.version);
        up.run();
        if (sqlite3_changes(c) == 0) version_conflict();

        // A copy, because keep_drafted_books may fill in book values and the caller's input is
        // const.
        std::vector<DocLineInput> lines = in.lines;
        // Has to run before the DELETE, while the draft's old lines are still there to take the
        // book values from.
        if (type.stock_kind == kStockCostAdjust) keep_drafted_books(c, id, lines);
        // Lines are replaced as a whole, not matched one by one; an empty list leaves a draft
        // without lines.
        Stmt(c, R"(DELETE FROM doc_line WHERE doc_id = ?;)").bind_int(1, id).run();
        insert_doc_lines(c, id, type, header_warehouse(type, in), lines);
        audit(c, "update_draft", "document", id, doc_no,
              document_audit_detail(type.code, v.total_qty, v.total_amount_cents));
        // Read after the update, so it carries the raised version: a change sent with version 3
        // answers 4, and the caller's 3 is stale from then on.
        written = read_doc_detail(c, id);
    });
    if (draft_changed_hook_) draft_changed_hook_(id);
    return written;
}

void DocumentEngine::delete_draft(std::int64_t id, std::int64_t version) {
    db_.write([&](sqlite3* c) {
        Stmt cur(c, R"(SELECT status, doc_no, version FROM doc_header WHERE id = ?;)");
        cur.bind_int(1, id);
        if (!cur.step()) throw AppError("NOT_FOUND", "单据不存在");
        if (cur.column_text(0) != "DRAFT") throw AppError("INVALID_STATUS", "只有草稿可以删除");
        // Read now because the audit row needs the number after the header is gone.
        const std::string doc_no = cur.column_text(1);
        check_version(id, cur.column_int(2), version, "delete_draft");

        // Lines go before the header they belong to. If the versioned delete below then finds no
        // row, the conflict brings them back.
        Stmt(c, R"(DELETE FROM doc_line WHERE doc_id = ?;)").bind_int(1, id).run();
        if (version >= 0) {
            Stmt(c, R"(DELETE FROM doc_header WHERE id = ? AND version = ?;)").bind_int(1, id).bind_int(2, version).run();
            if (sqlite3_changes(c) == 0) version_conflict();
        } else {
            Stmt(c, R"(DELETE FROM doc_header WHERE id = ?;)").bind_int(1, id).run();
        }
        audit(c, "delete_draft", "document", id, doc_no, "");
    });
}

}  // namespace vantri
