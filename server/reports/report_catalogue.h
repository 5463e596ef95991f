// The catalogue of the reports: each report defined once, by one row. The row names its
// key, the route it answers at, its title, the permission it needs, the query parameters
// it reads, how it answers and prints, and its columns in order. Everything else follows
// from the rows: the report routes (one per route, in the catalogue's order, behind the
// permission), the download's title and column row, the print targets (the printable
// reports, their columns and the permission their print needs) and the report list the
// web client reads (GET /api/reports). Built once on first use (thread-safe) and never
// changed; references stay valid for the life of the process. Keys compare byte for byte.
//
// A report of one plain list needs no code of its own beyond its query (`rows`): with
// answer_listed_report and print_listed_report its route answers the rows as a JSON
// array, or the download of them under the period (format csv or xlsx), and its print
// shows them under the period.
#pragma once

#include "reports/report_filter.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class ReportService;
class SettingService;
class SettlementService;
class StockService;

struct ReportColumn {
    std::string key;    // the print row key that carries the column's value
    std::string label;  // caption of the download's column row and of the print's table head
    std::string type;   // "TEXT", "INTEGER", "MONEY" or "PERCENT"; only the print client reads it
    std::string align;  // "LEFT", "CENTER" or "RIGHT", in prints
    std::int32_t width_mm = 0;  // in prints
};

// What the reports read from; they only read.
struct ReportSources {
    const ReportService& reports;
    const StockService& stock;              // the stock balances
    const SettlementService& settlements;  // the fund ledger and balances
    const SettingService& settings;        // the cost basis
};

// The content of one print: the title lines, label-value pairs above the table, one JSON
// object per row (values under the columns' keys), the totals under the table and named
// texts for the header and footer placeholders.
struct PrintRender {
    std::string title;     // preset to the target's name
    std::string subtitle;  // also the placeholder "period"
    nlohmann::json rows = nlohmann::json::array();
    nlohmann::json header_fields = nlohmann::json::array();  // [{"label", "value"}]
    nlohmann::json totals = nlohmann::json::object();
    std::map<std::string, std::string> placeholders;
};

struct ReportDef;

// A report print: the filter read from the print's query (print_report_filter), the
// request for parameters of the report's own, and the render it fills.
struct ReportPrint {
    const ReportSources& sources;
    const ReportDef& report;
    const ReportFilter& filter;
    const httplib::Request& req;
    PrintRender& render;
};

using ReportAnswer = void (*)(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                              const ReportSources& sources);
using ReportPrinter = void (*)(const ReportPrint& print);
// The rows of a plain list report under its columns' keys, as a JSON array.
using ReportRows = nlohmann::json (*)(const ReportSources& sources, const ReportFilter& filter);

struct ReportDef {
    std::string key;         // "stock-balance": the print target key; the download file stem is key + "-"
    std::string route;       // answered at "/api/reports/" + route; reports sharing one answer there together
    std::string title;       // the download's title and the default print title
    std::string permission;  // "stock.read" or "finance.read", for the route and the print
    std::vector<std::string> filters;  // the query parameters it reads (besides "format")
    ReportAnswer answer;
    ReportPrinter print;  // nullptr: not printable
    std::vector<ReportColumn> columns;
    ReportRows rows = nullptr;  // the query of a plain list report
    // The download's columns by key where they stand in another order than the print's;
    // empty: the columns as they are.
    std::vector<std::string> download_keys{};
};

// Every report; the printable ones in the order the client lists print targets in.
const std::vector<ReportDef>& report_catalogue();

// The report of exactly this key; std::logic_error for a key the catalogue lacks (a
// programming error, never the caller's input).
const ReportDef& report_def(std::string_view key);

// The download's columns in their order (pointers into the catalogue), and their labels:
// the download's column row.
std::vector<const ReportColumn*> download_columns(const ReportDef& report);
std::vector<std::string> download_labels(const ReportDef& report);

// [{"key", "label", "type", "align", "width_mm"}] of the columns in their order.
nlohmann::json columns_to_json(const std::vector<ReportColumn>& columns);

// {"key", "route", "title", "permission", "printable", "filters", "columns"} of every
// report, in the catalogue's order.
nlohmann::json report_catalogue_json();

// A plain list report's answer and print (see above).
void answer_listed_report(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources);
void print_listed_report(const ReportPrint& print);

}  // namespace vantri
