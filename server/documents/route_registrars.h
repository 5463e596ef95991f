// The route registrars of documents, stock and finance, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include <httplib.h>

namespace vantri {

class DocumentEngine;

// GET /api/documents (list or page), GET /api/documents/{id}, POST /api/documents,
// PUT and DELETE /api/documents/{id}, in that order.
void register_document_routes(httplib::Server& server, DocumentEngine& documents);
void register_stock_routes(httplib::Server& server);
void register_finance_routes(httplib::Server& server);

}  // namespace vantri
