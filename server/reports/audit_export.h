// The audit-log routes' reading of the query string and the texts of their answers: the
// filter (dates empty or a day by query_date, other texts unchanged, integers read
// leniently with their defaults), the JSON of a row, and the filter summary of the
// download's header block.
#pragma once

#include "core/audit.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vantri {

AuditFilter audit_filter_from_query(const httplib::Request& req);
nlohmann::json audit_row_to_json(const AuditRow& row);

// "开始 <from>；结束 <to>；对象类型 …；对象 id …；操作人 …；来源 IP …；请求号 …" with the
// parts that are set, or "全部记录".
std::string audit_filter_summary(const AuditFilter& filter);
// Appends "[；]<label> <value>"; nothing for an empty value.
void append_filter_part(std::string& summary, const std::string& label, const std::string& value);

}  // namespace vantri
