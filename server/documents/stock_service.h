// StockService: the two plain stock questions, what is in stock now (stock_balance rows
// with item and warehouse names) and what moved last (the newest stock_ledger rows). Both
// only read, each in one read transaction on a pooled read-only connection. Holds a
// reference to the Db and nothing else; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantri {

class Db;

struct StockBalanceRow {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string unit;
    std::string warehouse_code;
    std::string warehouse_name;
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
};

struct StockLedgerRow {
    std::int64_t id = 0;
    std::string biz_type;
    std::string biz_time;
    std::string doc_no;
    std::string item_code;
    std::string item_name;
    std::string warehouse_name;
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
};

class StockService {
public:
    explicit StockService(Db& db) : db_(db) {}

    // Balances of live items in live warehouses by item code, then warehouse code. An id
    // of 0 means every warehouse or item; hide_zero leaves out quantity 0.
    std::vector<StockBalanceRow> balances(std::int64_t warehouse_id, std::int64_t item_id, bool hide_zero) const;
    // At most `limit` ledger rows, newest first; item 0 means every item. Rows of deleted
    // items and warehouses are included.
    std::vector<StockLedgerRow> ledger(std::int64_t item_id, int limit) const;

private:
    Db& db_;
};

}  // namespace vantri
