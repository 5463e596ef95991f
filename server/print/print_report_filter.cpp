#include "print/print_report_filter.h"

#include "print/print_query.h"

#include <algorithm>
#include <limits>

namespace vantri {

namespace {

std::string first_value(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace

ReportFilter print_report_filter(const httplib::Request& req) {
    ReportFilter filter;
    filter.from = first_value(req, "from");
    filter.to = first_value(req, "to");
    filter.item_id = print_query_number(req, "item_id", 0);
    filter.warehouse_id = print_query_number(req, "warehouse_id", 0);
    filter.customer_id = print_query_number(req, "customer_id", 0);
    filter.supplier_id = print_query_number(req, "supplier_id", 0);
    filter.salesperson_id = print_query_number(req, "salesperson_id", 0);
    const std::string flow = first_value(req, "flow");
    filter.flow = flow == "in" ? 1 : flow == "out" ? -1 : 0;
    filter.biz_category = first_value(req, "biz_category");
    constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    filter.limit = static_cast<int>(std::clamp(print_query_number(req, "limit", 100000), kIntMin, kIntMax));
    filter.offset = 0;
    return filter;
}

}  // namespace vantri
