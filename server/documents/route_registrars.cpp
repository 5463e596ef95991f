// The routes of documents, stock and finance are not built yet: these registrars add
// nothing, so their paths answer as unknown paths do. Each is replaced by the real one
// when it lands.
#include "documents/route_registrars.h"

namespace vantri {

void register_document_routes(httplib::Server&) {}
void register_stock_routes(httplib::Server&) {}
void register_finance_routes(httplib::Server&) {}

}  // namespace vantri
