// The start of one request's context on a worker thread: every field of the previous
// request is cleared, then the trace id and client address are set.
#pragma once

#include <string>

namespace vantri {

void begin_request_context(std::string trace_id, std::string client_ip);

}  // namespace vantri
