// Receipts (direction 1, numbered "SK…") and payments (direction -1, "FK…"): booked on a
// fund account, optionally allocated to open entries of one counterparty and direction,
// which they settle in whole or in part. Money from the side's debtor settles what is owed
// (its allocations net to 0 or more: a return netted against a sale); money the other way
// refunds a return's credit (a payment to a customer, a receipt from a supplier) and its
// allocations net to exactly its amount below 0 (settlement_side.h). Settlements are append-only: one is undone by a
// counter record with the negated amount pointing to it (at most one, and a counter
// record is never undone itself). From them come the fund-account ledger and balances.
//
// create and reverse each write the settlement row, its allocation rows, the entries'
// settled amounts and statuses and the audit row in one write transaction; a refusal
// (AppError) leaves none of them. Concurrent calls are serialised by the single writer:
// numbers come out consecutive and an entry is never settled beyond its amount. list,
// ledger and account_balances each read one snapshot. Holds a reference to the Db only;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

struct SettlementAllocationInput {
    std::int64_t entry_id = 0;
    std::int64_t amount_cents = 0;  // signed: negative against a return's negative outstanding
};

struct SettlementCreateInput {
    int direction = 1;
    std::string partner_key{};   // empty: the first allocated entry's
    std::string partner_name{};  // empty: the first allocated entry's, else the key's record
    std::int64_t amount_cents = 0;
    std::int64_t account_id = 0;
    std::string method{};    // "CASH", "BANK", "WECHAT", "ALIPAY" or "OTHER", exactly
    std::string operator_name{};  // empty: the request's actor
    std::vector<SettlementAllocationInput> allocations{};
    std::string settled_on{};  // "YYYY-MM-DD" naming a real day; empty: today
    std::string note{};
    std::string request_id{};  // idempotency key of the submission; empty none
};

struct SettlementRow {
    std::int64_t id = 0;
    std::string settle_no;
    int direction = 0;
    std::string partner_key;
    std::string partner_name;
    std::int64_t amount_cents = 0;  // negative on a counter record
    std::string settled_on;
    std::int64_t reverses_id = 0;   // 0 unless a counter record
    std::string note;
    std::int64_t account_id = 0;    // 0: booked without an account (older rows)
    std::string method;
    std::string operator_name;
    std::int64_t unallocated_cents = 0;  // what no entry took, in money of its own direction
};

// What create answers: the row it wrote, or for a repeat of a stored request id the row
// that request wrote.
struct SettlementCreated : SettlementRow {
    bool repeated = false;    // answered a request id stored before; nothing written
    std::string reversed_by;  // the number of the counter record that undid it; empty none
};

struct FundLedgerRow {
    bool opening = false;  // the first line only: the balance brought forward
    std::string settled_on;
    std::string settle_no;
    std::string partner_name;
    std::string method;
    std::string operator_name;
    std::string note;
    int direction = 0;
    std::int64_t reverses_id = 0;  // the settlement a counter record undoes; 0 otherwise
    std::int64_t income_cents = 0;
    std::int64_t expense_cents = 0;
    std::int64_t balance_cents = 0;  // after this line
};

struct FundBalanceRow {
    std::int64_t id = 0;  // 0: the line of settlements without an account
    std::string code;
    std::string name;
    std::string kind;
    std::int64_t opening_cents = 0;
    std::int64_t inflow_cents = 0;   // receipts, counter records netted
    std::int64_t outflow_cents = 0;  // payments, counter records netted
    std::int64_t balance_cents = 0;  // opening + inflow − outflow
};

class SettlementService {
public:
    explicit SettlementService(Db& db) : db_(db) {}

    // Validates direction, amount, method and the allocation sum first, then in one write
    // transaction the account, each allocation against its entry, the counterparty and
    // the date; stores the row, its allocations and the audit row "create". The new row.
    // A request id already stored answers the settlement it wrote and books nothing when
    // the content is the same; other content under the id is refused (request_repeat.h).
    SettlementCreated create(const SettlementCreateInput& in);
    // Writes the counter record of settlement `id`, dated today, giving its allocations
    // back to their entries; audit row "reverse". The counter record.
    SettlementRow reverse(std::int64_t id);
    // Sets what settlement `id` holds unallocated (an advance, or the rest of one allocated
    // in part) against open entries of its counterparty and direction, each checked as
    // create checks it; an entry it was allocated to before takes the further amount on
    // the same allocation, which counts on the settlement's date. Refused for a counter
    // record or a reversed settlement, and beyond what it holds (SETTLE_OVER, in 元).
    // Audit row "apply". The settlement.
    SettlementRow apply_unallocated(std::int64_t id, const std::vector<SettlementAllocationInput>& allocations);

    // Direction 0 both, 1 receipts, -1 payments; the counterparty family of partner_key
    // (empty: all); side 0 any, else those settling receivables (1: receipts and refunds
    // to customers) or payables (-1), as settlement_side.h tells. Latest date first, then
    // higher id first; counter records included.
    std::vector<SettlementRow> list(int direction, std::string_view partner_key, int side = 0) const;
    // Account -1 (any negative) all accounts together, 0 the settlements without an
    // account, else one account (deleted and disabled ones too; NOT_FOUND "资金账户不存在"
    // when there is none). from/to inclusive "YYYY-MM-DD", empty for no bound. The first
    // line carries the balance brought forward, then one line per settlement by date and
    // id. A balance beyond 64 bits is INVALID_INPUT "金额超出范围".
    std::vector<FundLedgerRow> ledger(std::int64_t account_id, std::string_view from, std::string_view to) const;
    // One line per account not deleted (by sort order, then id) up to as_of inclusive
    // (empty: no bound), then "未指定账户" when settlements without an account exist.
    std::vector<FundBalanceRow> account_balances(std::string_view as_of) const;

private:
    Db& db_;
};

}  // namespace vantri
