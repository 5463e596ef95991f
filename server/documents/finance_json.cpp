#include "documents/finance_json.h"

#include "http/json_writer.h"
#include "http/request_params.h"

#include <limits>

namespace vantri {

SettlementCreateInput settlement_input_from_json(const nlohmann::json& body) {
    require_json_object(body);
    SettlementCreateInput in;
    std::int64_t direction = in.direction;
    read_json_int_or_flag(body, "direction", direction);
    const bool fits = direction >= std::numeric_limits<int>::min() && direction <= std::numeric_limits<int>::max();
    in.direction = fits ? static_cast<int>(direction) : 0;
    read_json_field(body, "partner_key", in.partner_key);
    read_json_field(body, "partner_name", in.partner_name);
    read_json_int_or_flag(body, "amount_cents", in.amount_cents);
    read_json_int_or_flag(body, "account_id", in.account_id);
    read_json_field(body, "method", in.method);
    read_json_field(body, "operator", in.operator_name);
    read_json_field(body, "settled_on", in.settled_on);
    read_json_field(body, "note", in.note);
    read_json_field(body, "request_id", in.request_id);
    if (const auto it = body.find("allocations"); it != body.end()) {
        for (const nlohmann::json& element : it->get_ref<const nlohmann::json::array_t&>()) {
            require_json_object(element);
            SettlementAllocationInput a;
            read_json_int_or_flag(element, "entry_id", a.entry_id);
            read_json_int_or_flag(element, "amount_cents", a.amount_cents);
            in.allocations.push_back(a);
        }
    }
    return in;
}

// Written straight into the text: a counterparty's list grows with what it owes. The
// members in the sorted order of the API's other objects.
std::string ar_ap_rows_json(const std::vector<ArApRow>& rows) {
    JsonWriter out;
    out.reserve(rows.size() * 320);
    out.begin_array();
    for (const ArApRow& row : rows) {
        out.begin_object();
        out.integer_member("amount_cents", row.amount_cents);
        out.string_member("biz_date", row.biz_date);
        out.integer_member("direction", row.direction);
        out.integer_member("doc_id", row.doc_id);
        out.string_member("doc_no", row.doc_no);
        out.string_member("doc_type", row.doc_type);
        out.string_member("due_date", row.due_date);
        out.integer_member("id", row.id);
        out.integer_member("outstanding_cents", row.outstanding_cents);
        out.integer_member("partner_id", row.partner_id);
        out.string_member("partner_key", row.partner_key);
        out.string_member("partner_name", row.partner_name);
        out.integer_member("settled_cents", row.settled_cents);
        out.string_member("status", row.status);
        out.end_object();
    }
    out.end_array();
    return out.take();
}

nlohmann::json settlement_row_to_json(const SettlementRow& row) {
    return nlohmann::json{{"id", row.id},
                          {"settle_no", row.settle_no},
                          {"direction", row.direction},
                          {"partner_key", row.partner_key},
                          {"partner_name", row.partner_name},
                          {"amount_cents", row.amount_cents},
                          {"settled_on", row.settled_on},
                          {"reverses_id", row.reverses_id},
                          {"note", row.note},
                          {"account_id", row.account_id},
                          {"method", row.method},
                          {"operator", row.operator_name}};
}

nlohmann::json settlement_created_to_json(const SettlementCreated& created) {
    nlohmann::json out = settlement_row_to_json(created);
    out["repeated"] = created.repeated;
    out["reversed_by"] = created.reversed_by;
    return out;
}

}  // namespace vantri
