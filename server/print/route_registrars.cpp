/*
 * Builds the table that ties each printing URL and method to a permission name and a handler. The
 * template handlers are thin: they read the path id, query or JSON body, call the
 * PrintTemplateService and send its result as JSON, with no rules of their own. Targets come from
 * the catalogue, and rendering is passed to print_render_handler.
 */
#include "print/route_registrars.h"

#include "http/request_params.h"
#include "http/route_helpers.h"
#include "print/print_template_service.h"
#include "print/render_endpoint.h"

namespace vantri {

namespace {

// Each target carries its built-in template in the same JSON form as the templates the other
// routes return, so a client can read both alike.
nlohmann::json targets_to_json() {
    nlohmann::json targets = nlohmann::json::array();
    for (const PrintTargetDef& target : print_targets()) {
        targets.push_back({{"type", target.type},
                           {"key", target.key},
                           {"name", target.name},
                           {"columns", columns_to_json(target.columns)},
                           {"builtin", template_to_json(builtin_template(target.type, target.key))}});
    }
    return targets;
}

}  // namespace

// The handlers hold templates by reference, so the service must outlive the returned list. The
// render handler copies sources, so the caller's struct may go, but not anything it refers to.
RouteList print_routes(PrintTemplateService& templates, const PrintSources& sources) {
    constexpr const char* kRead = "print.template.read";
    constexpr const char* kWrite = "print.template.write";
    return {
        {Method::Get, "/api/print/targets", kRead,
         [](const httplib::Request&, httplib::Response& res) { send_json(res, targets_to_json()); }},
        {Method::Get, "/api/print-templates", kRead,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             nlohmann::json list = nlohmann::json::array();
             for (const PrintTemplate& t :
                  templates.list(query_param(req, "target_type"), query_param(req, "target_key"))) {
                 list.push_back(template_to_json(t));
             }
             send_json(res, list);
         }},
        {Method::Get, R"(/api/print-templates/(\d+))", kRead,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             send_json(res, template_to_json(templates.get(path_id(req))));
         }},
        {Method::Post, "/api/print-templates", kWrite,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             send_json(res, template_to_json(templates.create(template_from_json(parse_json_body(req)))));
         }},
        {Method::Put, R"(/api/print-templates/(\d+))", kWrite,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             // Read in a statement of its own so that a bad path id fails before the body is
             // parsed; C++ leaves the order open between two arguments of one call. The id in the
             // path names the template to update.
             const std::int64_t id = path_id(req);
             send_json(res, template_to_json(templates.update(id, template_from_json(parse_json_body(req)))));
         }},
        {Method::Delete, R"(/api/print-templates/(\d+))", kWrite,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             templates.remove(path_id(req));
             send_json(res, {{"ok", true}});
         }},
        {Method::Post, R"(/api/print-templates/(\d+)/default)", kWrite,
         [&templates](const httplib::Request& req, httplib::Response& res) {
             send_json(res, template_to_json(templates.set_default(path_id(req))));
         }},
        {Method::Get, "/api/print/render", "",
         [&templates, sources](const httplib::Request& req, httplib::Response& res) {
             // The route is registered with an empty permission because the one needed is known
             // only after the query's target is looked up.
             print_render_handler(templates, sources, req, res);
         }},
    };
}

}  // namespace vantri
