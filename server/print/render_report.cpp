/*
 * Bundles the parsed filter, the report sources, the catalogue entry and the request for one call
 * of that entry's print, which writes into the caller's render.
 */
#include "print/render_report.h"

#include "print/print_report_filter.h"

namespace vantri {

void render_report(const PrintSources& sources, const PrintTargetDef& target, const httplib::Request& req,
                   PrintRender& render) {
    const ReportFilter filter = print_report_filter(req);
    const ReportSources reports = sources.report_sources();
    const ReportDef& report = report_def(target.key);
    report.print(ReportPrint{reports, report, filter, req, render});
}

}  // namespace vantri
