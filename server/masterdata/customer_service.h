// Customers and their credit limits. A customer's limit is held by its partner row: the
// limit in effect, the one the list, the export and the sales credit check show, is its
// final partner's (the survivor's, while it is merged into another partner). Writes go to
// that final partner only, so each merged-away customer's own partner row keeps the limit
// it had before the merge, and undoing the merge gives it back. The customer row's own
// column is derived: it copies the limit of the partner row with the customer's id, and is
// read only for a customer that has no partner row yet. CustomerService creates, changes,
// lists and removes customers like the generated services; the list shows each customer
// with the limit in effect.
#pragma once

#include <cstdint>
#include <vector>

#include "masterdata/gen/master_tables.h"

namespace vantri {

class CustomerService {
public:
    explicit CustomerService(Db& db) : db_(db), generated_(db) {}

    // Validation first (INVALID_INPUT), then in one write transaction the unique code,
    // the row, the limit (set_customer_credit_limit) and the audit row.
    gen::CustomerRow create(gen::CustomerRow row);
    gen::CustomerRow update(std::int64_t id, gen::CustomerRow row);

    // Live customers in code order, each with the limit of its final partner when it has one.
    std::vector<gen::CustomerRow> list() const;

    // Soft delete with its audit row; the partner row keeps its role and limit.
    void remove(std::int64_t id) { generated_.remove(id); }

private:
    Db& db_;
    gen::CustomerService generated_;
};

// Makes `cents` the customer's limit in effect, on the caller's write connection: writes it
// to the customer's final partner (its own, created when missing, or the one it is merged
// into, which changes the limit of every customer merged there) and brings the derived
// column of that partner's customer and of this customer in step. INVALID_INPUT "客户不能
// 为空" for an id of 0 or less; NOT_FOUND "客户不存在，无法写入信用额度" when no partner can
// be found or made. The amount is stored as given.
void set_customer_credit_limit(sqlite3* conn, std::int64_t customer_id, std::int64_t cents);

// The customer's limit as it stands, on the caller's connection: its final partner's when
// it has a partner, else its own row's; 0 for a customer that does not exist.
std::int64_t customer_credit_limit(sqlite3* conn, std::int64_t customer_id);

// Copies the limit of every customer's own partner row into the customer row's derived
// column where the two differ (rows an older version left behind); never writes a partner
// row, so no limit in effect changes. Returns the number of customer rows changed.
// Start-up runs it once, alone in one write transaction.
std::int64_t repair_credit_limit_mirror(sqlite3* conn);

}  // namespace vantri
