#include "core/request_context.h"

#include "core/text/time_text.h"

namespace vantri {

RequestContext& request_context() {
    thread_local RequestContext context;
    return context;
}

std::string current_actor() { return request_context().actor; }

Stamp current_stamp() {
    const std::string& actor = request_context().actor;
    return Stamp{now_text(), actor.empty() ? std::string("system") : actor};
}

}  // namespace vantri
