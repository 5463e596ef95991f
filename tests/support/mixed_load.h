// The load of a busy shop's LAN on one server: `clients` threads, each sending one
// request after another (one connection each) as long as keep_going says so, in a fixed
// round of ten: four sales issues saved and approved (one unit of item 1 from warehouse 1
// to customer 1 of the document seed, dated 2025-03-07), four reads (items, stock balances,
// the document list, /api/me) and two reports (sales summary, inventory summary, aging,
// dashboard in turn; March 2025 where a period applies). Every answer goes to `observe`, from the client's
// thread. The sales need stock of item 1 in warehouse 1; their credit warning is
// confirmed.
#pragma once

#include "support/http_client.h"

#include <cstdint>
#include <functional>

namespace vantri::test {

enum class LoadKind { write, read, report };

struct LoadReply {
    LoadKind kind = LoadKind::read;
    const char* target = "";   // the request's path and query
    int status = 0;
    double ms = 0;             // from sending to the whole answer
    std::int64_t doc_id = 0;   // the saved document of an acknowledged write
};

void run_mixed_load(int port, const SessionCookie& session, int clients, const std::function<bool()>& keep_going,
                    const std::function<void(const LoadReply&)>& observe);

}  // namespace vantri::test
