// The route registrars of documents, stock and finance, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include <httplib.h>

namespace vantri {

class CostRecalcService;
class DocumentEngine;
class SettingService;
class StockService;

// GET /api/documents (list or page), GET /api/documents/{id}, POST /api/documents (a
// draft, or saved and approved), PUT and DELETE /api/documents/{id}, POST
// /api/documents/{id}/approve, /reverse and /convert, POST /api/cost-adjustments/drafts
// and POST /api/documents/{id}/close, in that order.
void register_document_routes(httplib::Server& server, DocumentEngine& documents, const CostRecalcService& recalc);
// GET /api/stock/balances and GET /api/stock/ledger ("stock.read"); the ledger rows carry
// the cost basis in force.
void register_stock_routes(httplib::Server& server, const StockService& stock, const SettingService& settings);
void register_finance_routes(httplib::Server& server);

}  // namespace vantri
