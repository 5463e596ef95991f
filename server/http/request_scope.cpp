/*
 * Resets the context a worker thread reuses, field by field and in place, so a field added to
 * RequestContext must be reset here too.
 */
#include "http/request_scope.h"

#include "core/request_context.h"

#include <utility>

namespace vantri {

void begin_request_context(std::string trace_id, std::string client_ip) {
    RequestContext& ctx = request_context();
    ctx.actor.clear();
    ctx.role.clear();
    ctx.trace_id = std::move(trace_id);
    ctx.csrf.clear();
    ctx.user_id = 0;
    ctx.must_change_password = false;
    ctx.client_ip = std::move(client_ip);
    ctx.request_id.clear();
}

}  // namespace vantri
