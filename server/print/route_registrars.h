// The routes of printing, in this order: GET /api/print/targets, GET /api/print-templates,
// GET /api/print-templates/{id}, POST /api/print-templates, PUT and DELETE
// /api/print-templates/{id}, POST /api/print-templates/{id}/default (each guarded by
// print.template.read or .write), and GET /api/print/render, which checks the permission
// of the target it prints.
#pragma once

#include "print/print_render.h"

#include "http/route_list.h"

namespace vantri {

class PrintTemplateService;

RouteList print_routes(PrintTemplateService& templates, const PrintSources& sources);

}  // namespace vantri
