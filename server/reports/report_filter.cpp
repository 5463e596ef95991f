#include "reports/report_filter.h"

#include "core/settings.h"
#include "http/request_params.h"

#include <limits>

namespace vantri {

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

}  // namespace

void read_period_and_ids(const httplib::Request& req, const IntPolicy& policy, ReportFilter& filter) {
    filter.from = query_date(req, "from");
    filter.to = query_date(req, "to");
    filter.item_id = query_int(req, "item_id", 0, policy);
    filter.warehouse_id = query_int(req, "warehouse_id", 0, policy);
    filter.customer_id = query_int(req, "customer_id", 0, policy);
    filter.supplier_id = query_int(req, "supplier_id", 0, policy);
    filter.salesperson_id = query_int(req, "salesperson_id", 0, policy);
}

ReportFilter parse_report_filter(const httplib::Request& req) {
    ReportFilter f;
    read_period_and_ids(req, int_policy::kLeading, f);
    f.limit = static_cast<int>(query_int(req, "limit", 200, int_policy::kLeading, kIntMin, kIntMax));
    f.offset = static_cast<int>(query_int(req, "offset", 0, int_policy::kLeading, kIntMin, kIntMax));
    if (f.offset < 0) f.offset = 0;
    return f;
}


std::string filter_id_text(std::int64_t id, const std::string& label) {
    return id != 0 ? label + " ID " + std::to_string(id) : label + " 全部";
}

std::string period_text(const std::string& from, const std::string& to) {
    if (from.empty() && to.empty()) return "全部期间";
    return (from.empty() ? std::string("起始不限") : from) + " 至 " + (to.empty() ? std::string("截止不限") : to);
}

std::string period_text(const ReportFilter& filter) { return period_text(filter.from, filter.to); }

std::string flow_text(int flow) { return flow > 0 ? "入库" : flow < 0 ? "出库" : "全部"; }

std::string cost_basis_text(const SystemSettings& settings) {
    std::string text = settings.cost_basis == "NET" ? "不含税净额" : "含税价";
    if (!settings.cost_basis_changed_at.empty()) text += "（切换于 " + settings.cost_basis_changed_at + "）";
    return text;
}

}  // namespace vantri
