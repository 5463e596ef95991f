// The route registrars of the audit log and the reports, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

void register_audit_routes(httplib::Server& server);
void register_report_routes(httplib::Server& server);

}  // namespace vantri
