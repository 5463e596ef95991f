// The route registrars of documents, stock and finance, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include "masterdata/gen/master_tables.h"

#include <httplib.h>

namespace vantri {

class DocumentEngine;

// GET /api/documents (list or page), GET /api/documents/{id}, GET
// /api/documents/{id}/export, POST /api/documents, PUT and DELETE /api/documents/{id},
// in that order. The export reads the live items for its item columns.
void register_document_routes(httplib::Server& server, DocumentEngine& documents, const gen::ItemService& items);
void register_stock_routes(httplib::Server& server);
void register_finance_routes(httplib::Server& server);

}  // namespace vantri
