// The JSON faces of the stock rows: quantities as decimal texts (format_qty), money as
// integer cents, keys as the stock routes answer them.
#pragma once

#include <nlohmann/json.hpp>

#include "documents/stock_service.h"

namespace vantri {

nlohmann::json stock_balance_to_json(const StockBalanceRow& row);
nlohmann::json stock_ledger_row_to_json(const StockLedgerRow& row);

}  // namespace vantri
