#include "print/render_report.h"

#include "print/print_report_filter.h"
#include "print/report_prints.h"

#include <array>
#include <string_view>
#include <utility>

namespace vantri {

namespace {

using ReportPrinter = void (*)(const ReportPrint&);

// Keys the catalogue lacks never reach the producer; the statement stands last.
constexpr std::array<std::pair<std::string_view, ReportPrinter>, 14> kPrinters = {{
    {"sales-customer", print_sales_summary},
    {"sales-salesperson", print_sales_summary},
    {"stock-balance", print_stock_balance},
    {"stock-ledger", print_stock_ledger},
    {"goods-flow", print_goods_flow},
    {"inventory-summary", print_inventory_summary},
    {"sales-profit", print_sales_profit},
    {"purchase-detail", print_purchase_detail},
    {"purchase-summary-supplier", print_purchase_summary},
    {"purchase-summary-item", print_purchase_summary},
    {"other-flow-summary", print_other_flow_summary},
    {"fund-ledger", print_fund_ledger},
    {"ar-ap-aging", print_ar_ap_aging},
    {"statement", print_statement},
}};

ReportPrinter printer_of(const std::string& key) {
    for (const auto& [report, printer] : kPrinters) {
        if (report == key) return printer;
    }
    return kPrinters.back().second;
}

}  // namespace

std::string truncation_note(std::size_t returned, std::int64_t count) {
    if (static_cast<std::int64_t>(returned) >= count) return {};
    return "；共 " + std::to_string(count) + " 行，本次仅含前 " + std::to_string(returned) + " 行";
}

void render_report(const PrintSources& sources, const PrintTargetDef& target, const httplib::Request& req,
                   PrintRender& render) {
    const ReportFilter filter = print_report_filter(req);
    printer_of(target.key)(ReportPrint{sources, target.key, filter, req, render});
}

}  // namespace vantri
