/*
 * Fills a ReportFilter from a print request's query, using the shared parameter readers for the
 * parsing.
 */
#include "print/print_report_filter.h"

#include "http/request_params.h"

#include <algorithm>
#include <limits>

namespace vantri {

ReportFilter print_report_filter(const httplib::Request& req) {
    ReportFilter filter;
    read_period_and_ids(req, int_policy::kPrint, filter);
    const std::string flow = query_param(req, "flow");
    filter.flow = flow == "in" ? 1 : flow == "out" ? -1 : 0;
    filter.biz_category = query_param(req, "biz_category");
    constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    // Clamped while still 64 bits wide: 3000000000 becomes 2147483647, where a bare cast could
    // turn it negative.
    filter.limit = static_cast<int>(std::clamp(query_int(req, "limit", 100000, int_policy::kPrint), kIntMin, kIntMax));
    filter.offset = 0;
    return filter;
}

}  // namespace vantri
