// The per-thread record of the request being served, and the stamps derived from it.
// The pre-routing gate assigns every field at the start of each request; services read it
// for the actor of their stamps and audit rows and for permission checks. A thread that
// serves no request (start-up, command-line work, background threads) keeps the initial
// values and acts as "system" with the role "admin". No thread sees another's record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

struct RequestContext {
    std::string actor = "system";  // user name; empty for a request without a session
    std::string role = "admin";    // role code; empty for a request without a session
    std::string trace_id;          // 16 hex digits, printed in the access log
    std::string csrf;
    std::int64_t user_id = 0;
    bool must_change_password = false;
    std::string client_ip;
    std::string request_id;
};

// The calling thread's record.
RequestContext& request_context();

// A submission's own request id, given in its body, marks every audit row the request
// writes from here on; an empty one leaves the record as it is.
void adopt_request_id(std::string_view request_id);

// A copy of the context's actor, possibly empty.
std::string current_actor();

// The creation or update stamp of a row: now_text and the actor, "system" when empty.
struct Stamp {
    std::string at;
    std::string by;
};

Stamp current_stamp();

}  // namespace vantri
