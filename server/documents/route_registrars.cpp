// The routes of stock and finance are not built yet: those registrars add nothing, so
// their paths answer as unknown paths do.
#include "documents/route_registrars.h"

namespace vantri {

void register_stock_routes(httplib::Server&) {}
void register_finance_routes(httplib::Server&) {}

}  // namespace vantri
