// The route lists of documents, stock and finance, added in a fixed order by the route
// aggregate. Each takes the services its routes use.
#pragma once

#include "masterdata/item_service.h"

#include "http/route_list.h"

namespace vantri {

class CostRecalcService;
class DocumentEngine;
class FinanceService;
class SettingService;
class SettlementService;
class StockService;

// GET /api/documents (list or page), GET /api/documents/{id}, GET
// /api/documents/{id}/export, POST /api/documents (a draft, or saved and approved), PUT and
// DELETE /api/documents/{id}, POST /api/documents/{id}/approve, /reverse and /convert,
// POST /api/cost-adjustments/drafts and POST /api/documents/{id}/close, in that order.
// The export reads the live items for its item columns.
RouteList document_routes(DocumentEngine& documents, const ItemService& items, const CostRecalcService& recalc);
// GET /api/stock/balances and GET /api/stock/ledger ("stock.read"); the ledger rows carry
// the cost basis in force.
RouteList stock_routes(const StockService& stock, const SettingService& settings);
// GET /api/ar-ap, GET /api/settlements ("finance.read"), POST /api/settlements and POST
// /api/settlements/{id}/reverse ("finance.write"), in that order.
RouteList finance_routes(const FinanceService& finance, SettlementService& settlements);

}  // namespace vantri
