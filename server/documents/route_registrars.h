// The route registrars of documents, stock and finance, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

void register_document_routes(httplib::Server& server);
void register_stock_routes(httplib::Server& server);
void register_finance_routes(httplib::Server& server);

}  // namespace vantri
