// Receivable and payable entries: the list behind GET /api/ar-ap, and apply_allocation,
// the one way an entry's settled amount and status change after it was posted.
// An entry's outstanding amount is amount_cents − settled_cents, never stored. Its status
// follows settled_cents after every allocation and every reversal of one: "OPEN" at 0,
// "SETTLED" when it equals the amount, "PARTIAL" otherwise; "VOIDED" (set by reversing
// the document) is final. FinanceService holds a reference to the Db and nothing else;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct ArApRow {
    std::int64_t id = 0;
    std::int64_t doc_id = 0;
    std::string doc_no;
    std::string doc_type;
    int direction = 0;
    std::int64_t partner_id = 0;
    std::string partner_name;
    std::string partner_key;
    std::string biz_date;
    std::string due_date;
    std::int64_t amount_cents = 0;
    std::int64_t settled_cents = 0;
    std::int64_t outstanding_cents = 0;
    std::string status;
};

class FinanceService {
public:
    explicit FinanceService(Db& db) : db_(db) {}

    // Entries of a direction (0 both, 1 receivables, -1 payables), of the counterparty
    // family of partner_key (empty: all), of one status (empty: every status but
    // "VOIDED"), latest business date first, then higher id first. No limit; one read
    // transaction. Unknown directions or statuses simply match nothing.
    std::vector<ArApRow> entries(int direction, std::string_view partner_key, std::string_view status) const;

private:
    Db& db_;
};

// Adds a signed amount to the entry's settled amount and brings its status up to date
// (a voided entry keeps its status). On the connection of the settlement's write
// transaction, once per allocation row written.
void apply_allocation(sqlite3* db, std::int64_t entry_id, std::int64_t amount_cents);

}  // namespace vantri
