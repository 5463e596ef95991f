// The common ground of the report routes: the filter every report reads from the query
// string, the switch between a JSON answer and a CSV or XLSX download, and the short
// description texts that reports put into the "筛选条件" line of their downloads.
// Integers are read by int_policy::kLeading: "12abc" is 12, while no digit at all, an empty
// value or a number outside the field's range answers 400 "参数格式不正确: " + name. The
// dates of every report ("from", "to", "as_of", "today") are read by query_date: empty or a
// day of the calendar, else 400 "日期格式应为 YYYY-MM-DD: " + name.
#pragma once

#include "http/request_params.h"

#include <httplib.h>

#include <cstdint>
#include <string>

namespace vantri {

struct SystemSettings;

struct ReportFilter {
    std::string from{};  // first business date included; "" no bound
    std::string to{};    // last business date included; "" no bound
    std::int64_t item_id = 0;
    std::int64_t warehouse_id = 0;
    std::int64_t customer_id = 0;
    std::int64_t supplier_id = 0;
    std::int64_t salesperson_id = 0;
    int flow = 0;  // 1 inbound, -1 outbound, 0 both
    std::string biz_category{};
    int limit = 200;  // not bounded: 0 or less is read by each report
    int offset = 0;   // never negative
};

// Count and signed sums of every line a paged detail report matches.
struct ReportTotals {
    std::int64_t count = 0;
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
};

// from, to, the five ids, limit and offset (flow and biz_category are the routes' own).
ReportFilter parse_report_filter(const httplib::Request& req);

// The period (each end empty or a day, by query_date) and the five ids (0 when absent) read by `policy`: the
// part every reader of a report filter shares.
void read_period_and_ids(const httplib::Request& req, const IntPolicy& policy, ReportFilter& filter);

// "<label> ID <id>", or "<label> 全部" for 0.
std::string filter_id_text(std::int64_t id, const std::string& label);
// "全部期间" when both are empty, or "<from|起始不限> 至 <to|截止不限>".
std::string period_text(const std::string& from, const std::string& to);
std::string period_text(const ReportFilter& filter);
// "入库" for a positive flow, "出库" for a negative one, "全部" for 0.
std::string flow_text(int flow);
// "不含税净额" for NET, else "含税价"; "（切换于 <time>）" follows when it was switched.
std::string cost_basis_text(const SystemSettings& settings);

}  // namespace vantri
