// The catalogue of the reports: each report defined once, with its key, its title and its
// columns in order. A report's download writes the columns' labels as its column row and
// its rows' cells in the same order; its print target offers the same columns, under the
// same keys as the print rows carry. Built once on first use (thread-safe) and never
// changed; references stay valid for the life of the process. Keys compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

struct ReportColumn {
    std::string key;    // the print row key that carries the column's value
    std::string label;  // caption of the download's column row and of the print's table head
    std::string type;   // "TEXT", "INTEGER", "MONEY" or "PERCENT"; only the print client reads it
    std::string align;  // "LEFT", "CENTER" or "RIGHT", in prints
    std::int32_t width_mm = 0;  // in prints
};

struct ReportDef {
    std::string key;         // "stock-balance": the print target key; the download file stem is key + "-"
    std::string title;       // the download's title and the default print title
    bool printable = true;   // a print target of its own
    bool finance = false;    // printing needs "finance.read" rather than "stock.read"
    std::vector<ReportColumn> columns;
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

}  // namespace vantri
