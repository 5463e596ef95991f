// The route registrars of the audit log and the reports, called in a fixed order by the
// route aggregate.
#pragma once

#include <httplib.h>

namespace vantri {

struct Services;

void register_audit_routes(httplib::Server& server, Services& services);
void register_report_routes(httplib::Server& server, Services& services);

}  // namespace vantri
