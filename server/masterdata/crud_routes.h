// The four CRUD routes of one master table (Table, see master_table.h) on the service that
// handles its records, each wrapped by guard with the permissions of Table.routes:
//   GET    base           read permission   the service's list as an array (skipped when
//                                            the read permission is empty: items list elsewhere)
//   POST   base           write permission  create from the body, answers the stored record
//   PUT    base/(\d+)     write permission  update of the path's id, answers the record
//   DELETE base/(\d+)     write permission  soft delete, answers {"ok":true}
// Handlers only translate: body to record, one service call, record to JSON (master_json.h).
// The path id is converted before the body is read; one beyond 64 bits raises the standard
// range error (an internal error at the HTTP edge).
#pragma once

#include <cstdint>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "http/route_helpers.h"
#include "masterdata/master_json.h"

namespace vantri {

template <const auto& Table, class Service>
void register_crud_routes(httplib::Server& server, Service& service) {
    using Row = MasterRow<Table>;
    const CrudRoutes& routes = Table.routes;
    const std::string base = routes.base;
    if (*routes.read_permission != '\0') {
        server.Get(base, guard(routes.read_permission, [&service](const httplib::Request&, httplib::Response& res) {
            nlohmann::json rows = nlohmann::json::array();
            for (const Row& row : service.list()) rows.push_back(master_to_json<Table>(row));
            send_json(res, rows);
        }));
    }
    server.Post(base, guard(routes.write_permission, [&service](const httplib::Request& req, httplib::Response& res) {
        send_json(res, master_to_json<Table>(service.create(master_from_json<Table>(parse_json_body(req)))));
    }));
    const std::string one = base + R"(/(\d+))";
    server.Put(one, guard(routes.write_permission, [&service](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t id = path_id(req);
        send_json(res, master_to_json<Table>(service.update(id, master_from_json<Table>(parse_json_body(req)))));
    }));
    server.Delete(one, guard(routes.write_permission, [&service](const httplib::Request& req, httplib::Response& res) {
        service.remove(path_id(req));
        send_json(res, nlohmann::json{{"ok", true}});
    }));
}

}  // namespace vantri
