// The four CRUD routes of one master table (Table, see master_table.h) on the service that
// handles its records, appended to a route list with the permissions of Table.routes:
//   GET    base           read permission   the service's list as an array (skipped when
//                                            the read permission is empty: items list elsewhere)
//   POST   base           write permission  create from the body, answers the stored record
//   PUT    base/(\d+)     write permission  update of the path's id, answers the record
//   DELETE base/(\d+)     write permission  soft delete, answers {"ok":true}
// Handlers only translate: body to record, one service call, record to JSON (master_json.h).
// A service with update_from_form(id, record, body) is handed the body too on a PUT, and one
// with create_from_form(record, body) on a POST: its form sends more than the record's
// fields (the "base" it showed, form_base.h; an item's barcode list). A service
// with list_json() answers the list itself (customers, with the holder of each limit).
// The path id is converted before the body is read; one beyond 64 bits raises the standard
// range error (an internal error at the HTTP edge).
#pragma once

#include <cstdint>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "http/route_helpers.h"
#include "http/route_list.h"
#include "masterdata/master_json.h"

namespace vantri {

template <const auto& Table, class Service>
void add_crud_routes(RouteList& routes, Service& service) {
    using Row = MasterRow<Table>;
    const CrudRoutes& crud = Table.routes;
    const std::string base = crud.base;
    if (*crud.read_permission != '\0') {
        routes.push_back({Method::Get, base, crud.read_permission,
                          [&service](const httplib::Request&, httplib::Response& res) {
                              if constexpr (requires { service.list_json(); }) {
                                  send_json(res, service.list_json());
                              } else {
                                  nlohmann::json rows = nlohmann::json::array();
                                  for (const Row& row : service.list()) rows.push_back(master_to_json<Table>(row));
                                  send_json(res, rows);
                              }
                          }});
    }
    routes.push_back({Method::Post, base, crud.write_permission,
                      [&service](const httplib::Request& req, httplib::Response& res) {
                          const nlohmann::json body = parse_json_body(req);
                          Row row = master_from_json<Table>(body);
                          if constexpr (requires { service.create_from_form(std::move(row), body); }) {
                              send_json(res, master_to_json<Table>(service.create_from_form(std::move(row), body)));
                          } else {
                              send_json(res, master_to_json<Table>(service.create(std::move(row))));
                          }
                      }});
    const std::string one = base + R"(/(\d+))";
    routes.push_back({Method::Put, one, crud.write_permission,
                      [&service](const httplib::Request& req, httplib::Response& res) {
                          const std::int64_t id = path_id(req);
                          const nlohmann::json body = parse_json_body(req);
                          Row row = master_from_json<Table>(body);
                          if constexpr (requires { service.update_from_form(id, std::move(row), body); }) {
                              send_json(res, master_to_json<Table>(service.update_from_form(id, std::move(row), body)));
                          } else {
                              send_json(res, master_to_json<Table>(service.update(id, std::move(row))));
                          }
                      }});
    routes.push_back({Method::Delete, one, crud.write_permission,
                      [&service](const httplib::Request& req, httplib::Response& res) {
                          service.remove(path_id(req));
                          send_json(res, nlohmann::json{{"ok", true}});
                      }});
}

}  // namespace vantri
