// The small trading history the report tests read, made through the real document and
// finance routes of a started InProcessServer (so stock, costs, receivables and
// settlements are what approvals and receipts write). Master data (tax rate 0): item
// A-10 (unit 件), customer 客户甲 (customer and partner 1), supplier 供应商甲 (supplier 1,
// partner 2), all planted by SQL. Documents, each
// saved with approval in warehouse 1:
//   PUR_IN  2025-03-01 供应商甲 10 @ 10.00
//   PUR_IN  2025-03-02 供应商甲 10 @ 12.00   (moving average 11.00)
//   SAL_OUT 2025-03-05 客户甲    5 @ 20.00   (cost 55.00)
//   SAL_RET 2025-03-10 客户甲    1 @ 20.00   (cost back 11.00)
// and a receipt of 50.00 from 客户甲 on 2025-03-10 into the cash account (1), allocated to
// the SAL_OUT entry.
#pragma once

#include "support/http_client.h"
#include "support/in_process_server.h"

#include <cstdint>
#include <string>

namespace vantri::test {

struct ReportWorld {
    std::int64_t warehouse_id = 1;
    std::int64_t item_id = 0;
    std::int64_t supplier_id = 0;
    std::int64_t customer_id = 0;
    std::int64_t supplier_partner_id = 0;
    std::int64_t customer_partner_id = 0;
    std::string supplier_key;  // "P:" + supplier_partner_id
    std::string customer_key;  // "P:" + customer_partner_id
    std::int64_t purchase_1 = 0;  // document ids
    std::int64_t purchase_2 = 0;
    std::int64_t sale = 0;
    std::int64_t sales_return = 0;
    std::int64_t sale_entry = 0;  // ar_ap_entry id of the sale
    std::int64_t return_entry = 0;
    std::int64_t cash_account_id = 1;
    std::int64_t receipt_id = 0;  // settlement id
};

// Plants the master data and posts the history through `server`'s routes in `admin`'s
// session; the server must be started. Fails the test (and throws) when a route refuses.
ReportWorld plant_report_world(InProcessServer& server, const SessionCookie& admin);

}  // namespace vantri::test
