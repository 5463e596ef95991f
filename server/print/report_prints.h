// The prints of the single reports, called by render_report with the filter it read.
// Each fills the render's subtitle, rows and totals as its report prescribes; the
// finance prints also read parameters of their own from the request.
#pragma once

#include "documents/line_amounts.h"
#include "print/print_render.h"
#include "reports/report_filter.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vantri {

struct ReportPrint {
    const PrintSources& sources;
    const std::string& key;  // the target's report key
    const ReportFilter& filter;
    const httplib::Request& req;
    PrintRender& render;
};

void print_stock_balance(const ReportPrint& print);
void print_stock_ledger(const ReportPrint& print);
void print_goods_flow(const ReportPrint& print);
void print_inventory_summary(const ReportPrint& print);
void print_other_flow_summary(const ReportPrint& print);

void print_sales_summary(const ReportPrint& print);  // by customer or by salesperson, after the key
void print_sales_profit(const ReportPrint& print);
void print_purchase_detail(const ReportPrint& print);
void print_purchase_summary(const ReportPrint& print);  // by supplier or by item, after the key

void print_fund_ledger(const ReportPrint& print);
void print_ar_ap_aging(const ReportPrint& print);
void print_statement(const ReportPrint& print);

// "；共 <count> 行，本次仅含前 <returned> 行" when a detail print holds fewer rows than
// match its filter, else "".
std::string truncation_note(std::size_t returned, std::int64_t count);

// A report route's JSON of one row without the keys the print leaves out (ids, flags).
inline nlohmann::json without(nlohmann::json row, std::initializer_list<const char*> keys) {
    for (const char* key : keys) row.erase(key);
    return row;
}

// The 64-bit sum of `field` over `rows`; INVALID_INPUT "金额超出范围" rather than a wrap.
template <typename Rows, typename Field>
std::int64_t sum_of(const Rows& rows, Field field) {
    std::int64_t sum = 0;
    for (const auto& row : rows) sum = checked_add(sum, row.*field);
    return sum;
}

}  // namespace vantri
