// The content of a report print: the report filter is read from the query first (so a
// malformed number fails every report, also one that does not use it), then the
// target's key picks the report and its catalogue row's print fills the render. Each
// report runs its query, prints one row object per result row under the catalogue's
// column keys (money as integer cents, quantities as format_qty texts), states its
// filter in the subtitle (pieces joined by "；") and writes its totals. The aging and the
// statement add the placeholders "as_of" and "partner". Reads only; every query is a
// read transaction of its own.
#pragma once

#include "print/print_render.h"
#include "print/print_targets.h"

#include <httplib.h>

namespace vantri {

void render_report(const PrintSources& sources, const PrintTargetDef& target, const httplib::Request& req,
                   PrintRender& render);

}  // namespace vantri
