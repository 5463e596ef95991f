// Customers, suppliers and ledger rows planted for the partner preview and merge tests.
// A customer's partner has its id; a supplier's partner has an id of its own and a
// ("supplier", supplier id) map row. Ledger and settlement rows take the given ids, so a
// test decides which rows lie above a merge's marks.
#pragma once

#include <cstdint>
#include <string>

namespace vantri {
class Db;
}

namespace vantri::test {

struct PartnerFields {
    std::string code;
    std::string name;
    std::string tax_no = "";
    std::string phone = "";
};

// The customer and its partner (is_customer 1, origin MANUAL).
void add_customer(Db& db, std::int64_t id, const PartnerFields& fields);
// The supplier, its partner `partner_id` (is_supplier 1, origin AUTO_ARCHIVE) and the map row.
void add_supplier(Db& db, std::int64_t supplier_id, std::int64_t partner_id, const PartnerFields& fields);

struct LedgerRow {
    std::int64_t id;
    std::string partner_key;
    std::string partner_name;
    int direction = 1;
    std::int64_t amount_cents = 0;
    std::int64_t settled_cents = 0;
    std::int64_t doc_id = 0;  // 0 for an opening row
    std::string status = "OPEN";
};

void add_ledger_row(Db& db, const LedgerRow& row);
void add_settlement(Db& db, std::int64_t id, const std::string& partner_key);

}  // namespace vantri::test
