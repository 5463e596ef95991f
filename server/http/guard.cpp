/*
 * Wraps a route handler in a permission check that answers FORBIDDEN itself and never calls the
 * handler on refusal.
 */
#include "http/route_helpers.h"

#include "core/request_context.h"
#include "core/role_permissions.h"

#include <utility>

namespace vantri {

Handler guard(std::string permission, Handler handler) {
    return [permission = std::move(permission), handler = std::move(handler)](const httplib::Request& req,
                                                                              httplib::Response& res) {
        // The role is read at each request, while the permission is fixed when the route is
        // wrapped.
        if (!role_has_permission(request_context().role, permission)) {
            send_error(res, "FORBIDDEN", "没有权限执行该操作: " + permission);
            return;
        }
        handler(req, res);
    };
}

}  // namespace vantri
