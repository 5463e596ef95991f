// Customers and their credit limits. A customer's limit lives twice: in its own row and
// in its final partner's row, which the sales credit check reads (the credit-limit
// mirror). CustomerService creates, changes, lists and removes customers like the
// generated services and keeps both halves of the mirror equal on every write; the list
// shows each customer with its final partner's limit.
#pragma once

#include <cstdint>
#include <vector>

#include "masterdata/gen/master_tables.h"

namespace vantri {

class CustomerService {
public:
    explicit CustomerService(Db& db) : db_(db), generated_(db) {}

    // Validation first (INVALID_INPUT), then in one write transaction the unique code,
    // the row, the mirrored limit (creating the partner when missing) and the audit row.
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

// Writes the limit to the customer's final partner (created when missing) and to the
// customer row, on the caller's write connection. INVALID_INPUT "客户不能为空" for an id
// of 0 or less; NOT_FOUND "客户不存在，无法写入信用额度" when no partner can be found or
// made. The amount is stored as given.
void set_customer_credit_limit(sqlite3* conn, std::int64_t customer_id, std::int64_t cents);

// The customer's limit as it stands, on the caller's connection: its final partner's when
// it has a partner, else its own row's; 0 for a customer that does not exist.
std::int64_t customer_credit_limit(sqlite3* conn, std::int64_t customer_id);

// Copies non-zero customer limits into the unmerged partner rows of live customers whose
// limit is still 0; never clears a limit. Returns the number of partner rows changed.
// Start-up runs it once, alone in one write transaction.
std::int64_t repair_credit_limit_mirror(sqlite3* conn);

}  // namespace vantri
