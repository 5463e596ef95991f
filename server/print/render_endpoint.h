// GET /api/print/render: the print model of one target. Looks the target up (before any
// permission, so an unknown target is 400 for everyone), checks the role against the
// target's permission (403 answered here), resolves the template (`template_id`, else
// the target's default, else the built-in one), lets the target's producer fill the
// content, fills the header and footer placeholders and answers the model: target,
// template and its source, printed columns, computed layout, titles, header fields, rows
// and totals. Reads only.
#pragma once

#include "print/print_render.h"

#include <httplib.h>

namespace vantri {

class PrintTemplateService;

void print_render_handler(const PrintTemplateService& templates, const PrintSources& sources,
                          const httplib::Request& req, httplib::Response& res);

}  // namespace vantri
