#include "print/print_report_filter.h"

#include "documents/query_params.h"
#include "print/print_query.h"

#include <algorithm>
#include <limits>

namespace vantri {

ReportFilter print_report_filter(const httplib::Request& req) {
    ReportFilter filter;
    read_period_and_ids(req, print_query_number, filter);
    const std::string flow = query_param(req, "flow");
    filter.flow = flow == "in" ? 1 : flow == "out" ? -1 : 0;
    filter.biz_category = query_param(req, "biz_category");
    constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    filter.limit = static_cast<int>(std::clamp(print_query_number(req, "limit", 100000), kIntMin, kIntMax));
    filter.offset = 0;
    return filter;
}

}  // namespace vantri
