// The catalogue of print targets: everything the server can print, one target per
// document type (named as the document-type catalogue names it) and one per printable
// report of the report catalogue, each with the ordered columns a print of it can show. Built once on first use (thread-safe) and never changed afterwards; the
// references and pointers handed out stay valid for the life of the process. Lookups
// compare type and key byte for byte.
#pragma once

#include "reports/report_catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// A column a print can show: a document's line column or a report's column.
using PrintColumnDef = ReportColumn;

struct PrintTargetDef {
    std::string type;  // "DOC" or "REPORT"
    std::string key;   // document type code or report key
    std::string name;  // default print title
    std::vector<PrintColumnDef> columns;
};

// The whole catalogue in its fixed order (the order the client lists targets in).
const std::vector<PrintTargetDef>& print_targets();

// The target of exactly this type and key, or nullptr.
const PrintTargetDef* find_print_target(std::string_view target_type, std::string_view target_key);

// The target's column with exactly this key, or nullptr.
const PrintColumnDef* find_print_column(const PrintTargetDef& target, std::string_view key);

// The permission a role needs to print the target: "document.read", "finance.read" or
// "stock.read".
const char* print_target_permission(const PrintTargetDef& target);

}  // namespace vantri
