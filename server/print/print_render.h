// PrintRender (reports/report_catalogue.h): the content of one print, made by the render
// endpoint and filled by the content producer of the target's kind.
// PrintSources: what the render endpoint and its producers read from; they only read.
#pragma once

#include "reports/report_catalogue.h"

namespace vantri {

class DocumentEngine;
class ReportService;
class SettingService;
class SettlementService;
class StockService;
struct MasterdataServices;

struct PrintSources {
    const DocumentEngine& documents;
    const MasterdataServices& masterdata;  // items and warehouses
    const SettingService& settings;        // the company texts
    const ReportService& reports;
    const StockService& stock;              // the stock balances
    const SettlementService& settlements;  // the fund ledger

    ReportSources report_sources() const { return {reports, stock, settlements, settings}; }
};

}  // namespace vantri
