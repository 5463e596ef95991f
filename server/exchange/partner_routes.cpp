// The HTTP face of partner merging: GET /api/partners, GET /api/partners/merge-preview,
// POST /api/partners/merge, POST /api/partners/undo, GET /api/partners/merge-log.
// A target_id or log_id that is present but neither an integer nor a floating-point
// number, or a body that is JSON but no object, fails the request as an internal error
// (500) before anything is written.
#include "exchange/route_registrars.h"

#include "core/request_context.h"
#include "exchange/partner_merge.h"
#include "exchange/partner_merge_undo.h"
#include "exchange/partner_preview.h"
#include "exchange/partner_preview_output.h"
#include "http/request_params.h"
#include "http/route_helpers.h"


namespace vantri {

namespace {

using nlohmann::json;

// Also the fallback for a limit that does not fit an int.
constexpr int kDefaultLogLimit = 50;

// The role flags and the status are integers in the row and become JSON booleans here, any
// non-zero value counting as true.
json partner_row_to_json(const PartnerRow& p) {
    return {{"id", p.id},
            {"code", p.code},
            {"name", p.name},
            {"is_customer", p.is_customer != 0},
            {"is_supplier", p.is_supplier != 0},
            {"merged_into", p.merged_into},
            {"origin", p.origin},
            {"status", p.status != 0},
            {"supplier_ids", p.supplier_ids}};
}

// Shared by merge and undo, so both answer with the same shape.
json merge_outcome_to_json(const PartnerMergeOutcome& o) {
    return {{"ok", true},
            {"log_id", o.log_id},
            {"target_id", o.target_id},
            {"target_code", o.target_code},
            {"target_name", o.target_name},
            {"source_ids", o.source_ids}};
}

// The stored JSON text, or `fallback` when it does not parse.
json put_stored_json(const std::string& text, json fallback) {
    // The false argument turns parse exceptions off, so bad or empty text comes back as a
    // discarded value. With exceptions on, one unreadable snapshot would make the whole log
    // request fail. Text that parses is returned whatever its type, so a stored "null" stays null
    // and does not become the fallback.
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? fallback : value;
}

// can_undo and undo_reason are copied as they stand, so the handler must settle both before it
// calls this. The fallbacks keep the expected shape: an object for the target, arrays for the
// other three.
json merge_log_to_json(const PartnerMergeLogRow& r) {
    return {{"id", r.id},
            {"target_id", r.target_partner_id},
            {"target_code", r.target_code},
            {"target_name", r.target_name},
            {"target_is_customer", r.target_is_customer != 0},
            {"target_is_supplier", r.target_is_supplier != 0},
            {"source_ids", r.source_ids},
            {"actor", r.actor},
            {"created_at", r.created_at},
            {"can_undo", r.can_undo},
            {"undo_reason", r.undo_reason},
            {"undone_at", r.undone_at},
            {"undone_by", r.undone_by},
            {"target_snapshot", put_stored_json(r.target_snapshot, json::object())},
            {"sources_snapshot", put_stored_json(r.sources_snapshot, json::array())},
            {"moved_maps", put_stored_json(r.moved_maps, json::array())},
            {"source_keys", put_stored_json(r.source_keys, json::array())}};
}

// The limit read like the standard string-to-int conversion; 50 when absent or unreadable.
int log_limit(const httplib::Request& req) {
    // Read as 64 bits first so that a large value can be range-checked before it is narrowed:
    // 3000000000 gives 50 instead of a wrapped number. A negative limit within int range is passed
    // on unchanged.
    const std::int64_t limit = query_int(req, "limit", kDefaultLogLimit, int_policy::kLenient);
    return limit < INT_MIN || limit > INT_MAX ? kDefaultLogLimit : static_cast<int>(limit);
}

}  // namespace

// Each handler captures the database by reference, so it must outlive the returned list and
// whatever serves it.
RouteList partner_routes(Db& db) {
    return {
        {Method::Get, "/api/partners", "customer.read",
         [&db](const httplib::Request& req, httplib::Response& res) {
             // Any value other than "customer" or "supplier" filters nothing. A partner with both
             // flags set is listed under either role.
             const std::string role = query_param(req, "role");
             json rows = json::array();
             for (const PartnerRow& p : partner_rows(db)) {
                 if (role == "customer" && p.is_customer == 0) continue;
                 if (role == "supplier" && p.is_supplier == 0) continue;
                 rows.push_back(partner_row_to_json(p));
             }
             send_json(res, rows);
         }},
        {Method::Get, "/api/partners/merge-preview", "customer.read",
         [&db](const httplib::Request&, httplib::Response& res) {
             // The renderer returns finished JSON text, so it is sent as text and not serialised a
             // second time.
             send_json_text(res, render_partner_preview_json(partner_merge_preview(db)));
         }},
        {Method::Post, "/api/partners/merge", "customer.write",
         [&db](const httplib::Request& req, httplib::Response& res) {
             const json body = parse_json_body(req);
             // The target is checked before source_ids is read, so a request with both wrong is
             // answered with the target's message.
             const std::int64_t target_id = json_body_id(body, "target_id");
             if (target_id <= 0) throw AppError("INVALID_INPUT", "请选择保留档案");
             send_json(res, merge_outcome_to_json(partner_merge(db, target_id, json_id_list(body, "source_ids"), current_actor())));
         }},
        {Method::Post, "/api/partners/undo", "customer.write",
         [&db](const httplib::Request& req, httplib::Response& res) {
             // Zero and negative ids are refused here, before the undo is called.
             const std::int64_t log_id = json_body_id(parse_json_body(req), "log_id");
             if (log_id <= 0) throw AppError("INVALID_INPUT", "请指定合并记录");
             send_json(res, merge_outcome_to_json(partner_merge_undo(db, log_id, current_actor())));
         }},
        {Method::Get, "/api/partners/merge-log", "customer.read",
         [&db](const httplib::Request& req, httplib::Response& res) {
             json rows = json::array();
             // Taken by non-const reference because the loop may change the row before it is
             // turned into JSON.
             for (PartnerMergeLogRow& row : partner_merge_logs(db, log_limit(req))) {
                 // The blocker is asked only for rows still marked as undoable, which keeps the
                 // reason other rows already carry and saves a call for each of them. A non-empty
                 // answer both clears the flag and becomes the reason shown.
                 if (row.can_undo) {
                     if (std::string blocker = partner_merge_undo_blocker(db, row.id); !blocker.empty()) {
                         row.can_undo = false;
                         row.undo_reason = std::move(blocker);
                     }
                 }
                 rows.push_back(merge_log_to_json(row));
             }
             send_json(res, rows);
         }},
    };
}

}  // namespace vantri
