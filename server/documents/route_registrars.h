// The route registrars of documents, stock and finance, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_document_routes(httplib::Server& server, Services& services);
void register_stock_routes(httplib::Server& server, Services& services);
void register_finance_routes(httplib::Server& server, Services& services);

}  // namespace vantri
