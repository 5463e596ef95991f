// The HTTP face of the document engine: list, read, export, save (as a draft or
// approved), change, delete, approve, reverse, convert and close documents, and draft cost
// adjustments from the differences of the cost recalculation.
// Handlers hold no state; each maps the request onto the engine's records, calls one
// engine operation and answers its result as JSON.
#include "documents/route_registrars.h"

#include "core/money.h"
#include "core/request_context.h"
#include "documents/cost_adjustment_drafts.h"
#include "documents/cost_recalc.h"
#include "documents/doc_json.h"
#include "documents/doc_permission.h"
#include "documents/document_engine.h"
#include "documents/document_export.h"
#include "documents/repeat_rules.h"
#include "http/request_params.h"
#include "http/route_helpers.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vantri {

namespace {

// Caps the answer for callers that do not ask for pages: they get the newest documents up to this
// number, with no total to show that older ones exist.
constexpr int kPlainListLimit = 100;

// Takes the document type from the caller, which has already applied the default, and every other
// filter from the query string. The status goes through as raw text, since list_page parses it.
DocListQuery doc_list_query(const httplib::Request& req, std::string doc_type) {
    DocListQuery q;
    q.doc_type = std::move(doc_type);
    q.keyword = query_param(req, "keyword");
    q.date_from = query_date(req, "date_from");
    q.date_to = query_date(req, "date_to");
    q.status = query_param(req, "status");
    q.amount_min = parse_amount_cents(query_param(req, "amount_min"));
    q.amount_max = parse_amount_cents(query_param(req, "amount_max"));
    // Clamped as a 64-bit number before the cast, so a value too large for int ends at the limit
    // and does not wrap. Page 0 becomes 1.
    q.page = static_cast<int>(std::clamp<std::int64_t>(query_int(req, "page", 1, int_policy::kWhole), 1, 1'000'000));
    // A size of 0 becomes 1 here, so the engine's own fallback of 20 for sizes of 0 or less is not
    // reached from this route; 500 becomes 100.
    q.page_size = static_cast<int>(std::clamp<std::int64_t>(query_int(req, "page_size", 20, int_policy::kWhole), 1, 100));
    return q;
}

// A credit confirmation with the figures of the warning it answers, each taken from the
// query (a whole number, else INVALID_INPUT naming it) or else from a number of the body.
CreditConfirmation credit_confirmation(const httplib::Request& req, const nlohmann::json& body, bool confirmed) {
    CreditConfirmation credit(confirmed);
    // Each pair ties a field name to the address of the member it fills, so the loop writes
    // straight into `credit`. A figure found in neither place keeps what the constructor gave it.
    for (auto [name, figure] : {std::pair{kCreditOwedField, &credit.owed_cents},
                                std::pair{kCreditExcessField, &credit.excess_cents}}) {
        // The query wins over the body when both carry the figure; a parameter that is present but
        // empty counts as absent, and the body is tried next.
        if (!query_param(req, name).empty()) {
            *figure = query_int(req, name, 0, int_policy::kWhole);
        } else if (body.is_object() && body.contains(name)) {
            std::int64_t value = 0;
            read_json_field(body, name, value);
            *figure = value;
        }
    }
    return credit;
}

// The body of an approval, which holds at most its version and the credit figures: a
// body that is not JSON counts as none, as it does for the version.
nlohmann::json approval_body(const httplib::Request& req) {
    // The false turns off parse exceptions: an empty or malformed body gives a discarded value,
    // which is not an object, so credit_confirmation passes over it and the approval still goes
    // ahead.
    return nlohmann::json::parse(req.body, nullptr, false);
}

// The answer of a new document's save, or of a repeat of the request that saved it.
nlohmann::json created_doc_to_json(const CreatedDoc& created) {
    return {{"id", created.id},
            {"doc_no", created.doc_no},
            {"version", created.version},
            {"status", created.status},
            {"repeated", created.repeated}};
}

}  // namespace

// The handlers capture the services by reference, so `documents`, `items` and `recalc` must
// outlive the returned list and whatever serves requests from it. The id in a path is digits only,
// so other text does not match these patterns.
RouteList document_routes(DocumentEngine& documents, const ItemService& items, const CostRecalcService& recalc) {
    return {
        {Method::Get, "/api/documents", "document.read",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             // Only a missing doc_type falls back to SAL_OUT; one that is present but empty is
             // passed on as it is and has to get past the engine's own type check.
             std::string doc_type = req.has_param("doc_type") ? req.get_param_value("doc_type") : "SAL_OUT";
             if (!wants_paged_list(req)) {
                 nlohmann::json rows = nlohmann::json::array();
                 for (const DocSummary& s : documents.list(doc_type, kPlainListLimit)) {
                     rows.push_back(doc_summary_to_json(s));
                 }
                 send_json(res, rows);
                 return;
             }
             // doc_type can be moved from here because the unpaged branch above has already
             // returned.
             send_json(res, doc_page_to_json(documents.list_page(doc_list_query(req, std::move(doc_type)))));
         }},
        {Method::Get, R"(/api/documents/(\d+))", "document.read",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             send_json(res, doc_detail_to_json(documents.detail(path_id(req))));
         }},
        {Method::Get, R"(/api/documents/(\d+)/export)", "document.read",
         [&documents, &items](const httplib::Request& req, httplib::Response& res) {
             answer_document_export(req, res, documents, items);
         }},
        {Method::Post, "/api/documents", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const nlohmann::json body = parse_json_body(req);
             const DocInput in = doc_input_from_json(body);
             adopt_request_id(in.request_id);
             bool save_as_draft = false;
             read_json_field(body, "save_as_draft", save_as_draft);
             bool confirm_credit = false;
             read_json_field(body, "confirm_credit", confirm_credit);
             // A draft needs only the route's document.write; saving and approving in one step
             // also needs the permission for the document's type. The check stands before the
             // engine call so that a refusal leaves nothing saved.
             if (!save_as_draft) require_doc_type_permission(in.doc_type);
             // The credit figures are read only on the approving path, so a malformed figure in
             // the query does not stop a draft from being saved.
             const DocumentEngine::Created created =
                 save_as_draft ? documents.save_draft(in)
                               : documents.save_and_approve(in, credit_confirmation(req, body, confirm_credit));
             send_json(res, created_doc_to_json(created));
         },
         document_repeat_rule()},
        {Method::Put, R"(/api/documents/(\d+))", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             const DocInput in = doc_input_from_json(parse_json_body(req));
             adopt_request_id(in.request_id);
             send_json(res, doc_detail_to_json(documents.update_draft(id, in)));
         },
         document_detail_repeat_rule()},
        {Method::Delete, R"(/api/documents/(\d+))", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             // The version is optional here: without it delete_draft receives -1.
             const std::int64_t version = query_int(req, "version", -1, int_policy::kStandard);
             documents.delete_draft(id, version);
             send_json(res, {{"ok", true}});
         }},
        {Method::Post, R"(/api/documents/(\d+)/approve)", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             // The request names only an id, so the document is read first to learn which type's
             // permission applies. This has to come before approve, which changes the document.
             require_doc_type_permission(documents.detail(id).doc_type);
             // The confirmation flag is read from the query alone, while the figures that go with
             // it may come from the query or the body. When saving a new document, the flag comes
             // from the body instead.
             const bool confirm_credit = query_flag(req, "confirm_credit");
             send_json(res, doc_detail_to_json(documents.approve(
                                id, credit_confirmation(req, approval_body(req), confirm_credit), request_version(req))));
         },
         document_detail_repeat_rule()},
        {Method::Post, R"(/api/documents/(\d+)/reverse)", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             // This read serves the permission check only. The engine reads the header again
             // inside its write and judges status and version there, so a change made between the
             // two is still noticed.
             require_doc_type_permission(documents.detail(id).doc_type);
             documents.reverse(id, request_version(req));
             // Reached only when the reversal went through: the engine reports each refusal, such
             // as a settled entry or stock already gone, by throwing.
             send_json(res, {{"ok", true}});
         }},
        {Method::Post, R"(/api/documents/(\d+)/convert)", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             const OrderConvertInput in = order_convert_input_from_json(parse_json_body(req));
             adopt_request_id(in.request_id);
             // The path id is the order's, while doc_id and doc_no in the answer belong to the
             // document the conversion produced; order_status tells where the order stands
             // afterwards.
             const OrderConversion done = documents.convert_order(id, in);
             send_json(res, {{"doc_id", done.out_doc_id},
                             {"doc_no", done.out_doc_no},
                             {"order_status", done.order_status},
                             {"status", done.out_status},
                             {"repeated", done.repeated}});
         },
         conversion_repeat_rule()},
        {Method::Post, "/api/cost-adjustments/drafts", "document.write",
         [&documents, &recalc](const httplib::Request& req, httplib::Response& res) {
             const nlohmann::json body = parse_json_body(req);
             const std::vector<CostDifferencePick> picks = cost_difference_picks_from_json(body);
             std::string request_id;
             read_json_field(body, "request_id", request_id);
             adopt_request_id(request_id);
             // The request id goes to the save as well as to adopt_request_id. The answer has the
             // same shape as that of POST /api/documents, including `repeated`, so a client can
             // handle both alike.
             send_json(res, created_doc_to_json(save_cost_adjustment_draft(documents, recalc, picks, request_id)));
         },
         cost_adjustment_repeat_rule()},
        {Method::Post, R"(/api/documents/(\d+)/close)", "document.write",
         [&documents](const httplib::Request& req, httplib::Response& res) {
             // Closing takes neither a body nor a version, so nothing here compares the caller's
             // copy of the order with the stored one.
             documents.close_order(path_id(req));
             send_json(res, {{"ok", true}});
         }},
    };
}

}  // namespace vantri
