// The routes of the audit log and the reports are not built yet: these registrars add
// nothing, so their paths answer as unknown paths do. Each is replaced by the real one
// when it lands.
#include "reports/route_registrars.h"

namespace vantri {

void register_audit_routes(httplib::Server&) {}
void register_report_routes(httplib::Server&) {}

}  // namespace vantri
