// The four CRUD routes of one generated master-data entity, each wrapped by guard:
//   GET    base           read permission   the service's list as an array (skipped when
//                                            the read permission is empty: items list elsewhere)
//   POST   base           write permission  create from the body, answers the stored record
//   PUT    base/(\d+)     write permission  update of the path's id, answers the record
//   DELETE base/(\d+)     write permission  soft delete, answers {"ok":true}
// Handlers only translate: body to record, one service call, record to JSON. The path id
// is converted before the body is read; one beyond 64 bits raises the standard range error
// (an internal error at the HTTP edge).
#pragma once

#include <cstdint>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "http/route_helpers.h"

namespace vantri {

template <class Row>
struct CrudRoutes {
    std::string base;
    std::string read_permission;
    std::string write_permission;
    Row (*from_json)(const nlohmann::json&);
    nlohmann::json (*to_json)(const Row&);
};

template <class Row, class Service>
void register_crud_routes(httplib::Server& server, const CrudRoutes<Row>& routes, Service& service) {
    const auto from_json = routes.from_json;
    const auto to_json = routes.to_json;
    if (!routes.read_permission.empty()) {
        server.Get(routes.base, guard(routes.read_permission, [&service, to_json](const httplib::Request&,
                                                                                   httplib::Response& res) {
            nlohmann::json rows = nlohmann::json::array();
            for (const Row& row : service.list()) rows.push_back(to_json(row));
            send_json(res, rows);
        }));
    }
    server.Post(routes.base, guard(routes.write_permission, [&service, from_json, to_json](
                                                                const httplib::Request& req, httplib::Response& res) {
        send_json(res, to_json(service.create(from_json(parse_json_body(req)))));
    }));
    const std::string one = routes.base + R"(/(\d+))";
    server.Put(one, guard(routes.write_permission, [&service, from_json, to_json](const httplib::Request& req,
                                                                                   httplib::Response& res) {
        const std::int64_t id = path_id(req);
        send_json(res, to_json(service.update(id, from_json(parse_json_body(req)))));
    }));
    server.Delete(one, guard(routes.write_permission, [&service](const httplib::Request& req, httplib::Response& res) {
        service.remove(path_id(req));
        send_json(res, nlohmann::json{{"ok", true}});
    }));
}

}  // namespace vantri
