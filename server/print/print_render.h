// PrintRender: the content of one print, made by the render endpoint and filled by the
// content producer of the target's kind: the title lines, label-value pairs above the
// table, one JSON object per row (values under the catalogue columns' keys), the totals
// under the table and named texts for header and footer placeholders.
// PrintSources: what the render endpoint and its producers read from; they only read.
#pragma once

#include "print/placeholders.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vantri {

class DocumentEngine;
class ReportService;
class SettingService;
class SettlementService;
class StockService;
struct MasterdataServices;

struct PrintRender {
    std::string title;     // preset to the target's name
    std::string subtitle;  // also the placeholder "period"
    nlohmann::json rows = nlohmann::json::array();
    nlohmann::json header_fields = nlohmann::json::array();  // [{"label", "value"}]
    nlohmann::json totals = nlohmann::json::object();
    Placeholders placeholders;
};

struct PrintSources {
    const DocumentEngine& documents;
    const MasterdataServices& masterdata;  // items and warehouses
    const SettingService& settings;        // the company texts
    const ReportService& reports;
    const StockService& stock;              // the stock balances
    const SettlementService& settlements;  // the fund ledger
};

}  // namespace vantri
