// The user routes: an administrator lists, creates, changes and deletes accounts. A change
// carries the user as the page showed it in "base" (http/form_base.h): a field with a base
// is written only where the page's user changed it, and refused where another
// administrator changed it meanwhile. A field without a base is written as sent, a key left
// out taking its default (so a change without "role" or its base makes the user a viewer).
// The password hash and the must-change flag never leave the server.
#include "http/route_registrars.h"

#include "http/form_base.h"
#include "http/route_helpers.h"
#include "http/user_service.h"

#include <string>

namespace vantri {

namespace {

using json = nlohmann::json;

UserInput user_input_from_json(const json& body) {
    return UserInput{body.value("username", std::string()), body.value("display_name", std::string()),
                     body.value("role", std::string("viewer")), body.value("active", true),
                     body.value("password", std::string())};
}

json user_row_to_json(const UserRow& row) {
    return json{{"id", row.id},
                {"username", row.username},
                {"display_name", row.display_name},
                {"role", row.role},
                {"active", row.active},
                {"created_at", row.created_at},
                {"updated_at", row.updated_at}};
}

}  // namespace

RouteList user_routes(UserService& users) {
    return {
        {Method::Get, "/api/users", "user.read",
         [&users](const httplib::Request&, httplib::Response& res) {
             json rows = json::array();
             for (const UserRow& row : users.list()) rows.push_back(user_row_to_json(row));
             send_json(res, rows);
         }},
        {Method::Post, "/api/users", "user.write",
         [&users](const httplib::Request& req, httplib::Response& res) {
             send_json(res, user_row_to_json(users.create(user_input_from_json(parse_json_body(req)))));
         }},
        {Method::Put, R"(/api/users/(\d+))", "user.write",
         [&users](const httplib::Request& req, httplib::Response& res) {
             const std::int64_t id = path_id(req);
             const json body = parse_json_body(req);
             const UserInput input = user_input_from_json(body);
             send_json(res, user_row_to_json(users.update(id, input, form_base_of(body))));
         }},
        {Method::Delete, R"(/api/users/(\d+))", "user.write",
         [&users](const httplib::Request& req, httplib::Response& res) {
             users.remove(path_id(req));
             send_json(res, json{{"ok", true}});
         }},
    };
}

}  // namespace vantri
