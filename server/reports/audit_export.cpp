/*
 * Turns an audit request's query string into an AuditFilter, and turns that filter and the found
 * rows into output. The filter summary is built part by part through append_filter_part, which
 * leaves out whatever was not set.
 */
#include "reports/audit_export.h"

#include "http/request_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace vantri {

namespace {

// Limits the value before narrowing it, so a page of 5000000000 becomes 2147483647; a bare cast to
// a 32-bit int would wrap it to 705032704.
int clamp_to_int(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

AuditFilter audit_filter_from_query(const httplib::Request& req) {
    AuditFilter f;
    f.from = query_date(req, "from");
    f.to = query_date(req, "to");
    f.entity = query_param(req, "entity");
    f.entity_id = query_int(req, "entity_id", 0, int_policy::kLenient);
    f.actor = query_param(req, "actor");
    f.client_ip = query_param(req, "client_ip");
    f.request_id = query_param(req, "request_id");
    f.page = clamp_to_int(query_int(req, "page", 1, int_policy::kLenient));
    f.page_size = clamp_to_int(query_int(req, "page_size", 50, int_policy::kLenient));
    return f;
}

nlohmann::json audit_row_to_json(const AuditRow& row) {
    return {{"id", row.id},         {"at", row.at},           {"actor", row.actor},
            {"action", row.action}, {"entity", row.entity},   {"entity_id", row.entity_id},
            {"entity_no", row.entity_no}, {"detail", row.detail}, {"client_ip", row.client_ip},
            {"request_id", row.request_id}};
}

void append_filter_part(std::string& summary, const std::string& label, const std::string& value) {
    if (value.empty()) return;
    // The separator depends on what is already in the summary, not on the part's position, so
    // skipped parts leave no stray mark at the start or in the middle.
    if (!summary.empty()) summary += "；";
    summary += label;
    summary += ' ';
    summary += value;
}

std::string audit_filter_summary(const AuditFilter& f) {
    std::string summary;
    append_filter_part(summary, "开始", f.from);
    append_filter_part(summary, "结束", f.to);
    append_filter_part(summary, "对象类型", f.entity);
    // An id of 0, the default when none is given, or below becomes an empty text, which
    // append_filter_part then drops.
    append_filter_part(summary, "对象 id", f.entity_id > 0 ? std::to_string(f.entity_id) : std::string());
    append_filter_part(summary, "操作人", f.actor);
    append_filter_part(summary, "来源 IP", f.client_ip);
    append_filter_part(summary, "请求号", f.request_id);
    return summary.empty() ? "全部记录" : summary;
}

}  // namespace vantri
