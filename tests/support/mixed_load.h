// The load of a busy shop's LAN on one server: `clients` threads, each sending one
// request after another (one connection each) as long as keep_going says so, in a fixed
// round of ten: four writes, four reads (items, stock balances, the document list, /api/me)
// and two reports (sales summary and inventory summary of the current month, aging,
// dashboard in turn). The writes are sales issues saved and approved (one unit of item 1
// from warehouse 1 of the document seed) but for the fourth, which is a receipt in cash
// (fund account 1, which a new database has) paying the client's latest acknowledged sale
// in full on its day, after looking its entry up among the customer's open receivables;
// so about a third of the sales get paid. The shop has kLoadCustomers customers with a
// credit limit (customer 1 of the document seed and those of load_customers_sql), which
// the sales take in turn, and sells kSalesPerDay a day: the n-th sale of the run is dated
// kLoadSalesStart plus n / kSalesPerDay days, and the current month is that of the latest
// sale. Every answer goes to `observe`, from the client's thread. The sales need stock of
// item 1 in warehouse 1, dated on or before kLoadSalesStart; their credit warning is
// confirmed.
#pragma once

#include "support/http_client.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vantri::test {

inline constexpr int kLoadCustomers = 200;
inline constexpr int kSalesPerDay = 100;
inline constexpr std::string_view kLoadSalesStart = "2025-01-01";

enum class LoadKind { write, read, report };

struct LoadReply {
    LoadKind kind = LoadKind::read;
    const char* target = "";   // the request's path, with the period it asks for named
    int status = 0;
    double ms = 0;             // from sending to the whole answer
    std::int64_t doc_id = 0;   // the saved document of an acknowledged sale
};

// Customers 2 to kLoadCustomers (with their partners), on top of the document seed.
std::string_view load_customers_sql();

void run_mixed_load(int port, const SessionCookie& session, int clients, const std::function<bool()>& keep_going,
                    const std::function<void(const LoadReply&)>& observe);

}  // namespace vantri::test
