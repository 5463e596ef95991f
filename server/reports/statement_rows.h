// The partner statement as ReportService returns it to its route and to printing: one
// counterparty in one direction over a period, with the balance before it, a line per
// entry and per receipt or payment, and the period's totals. Amounts are cents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantri {

struct StatementLine {
    std::string date;
    std::string kind;  // "DOC" (an entry) or "SETTLE" (a receipt or payment)
    std::string doc_no;    // the entry's doc_no or the settlement's settle_no
    std::string doc_type;  // entries only
    std::string note;      // settlements only
    bool is_reverse = false;   // the counter record of a reversed settlement
    std::string reverses_no;   // settle_no of the settlement it reverses; "" when not found
    int money_direction = 0;   // settlements only: 1 a receipt, -1 a payment (a refund when
                               // it is not the statement's direction)
    std::int64_t increase_cents = 0;
    std::int64_t decrease_cents = 0;
    std::int64_t balance_cents = 0;  // after the line
};

struct StatementResult {
    std::string partner_key;  // as requested
    std::string partner_name;
    int direction = 1;  // 1 receivable, -1 payable
    std::string from;
    std::string to;
    std::int64_t opening_cents = 0;
    std::int64_t increase_cents = 0;
    std::int64_t decrease_cents = 0;
    std::int64_t closing_cents = 0;
    std::int64_t settle_net_cents = 0;  // settlement lines' decreases less their increases
    std::int64_t reverse_cents = 0;     // reversal lines' increases less their decreases
    std::int64_t reverse_count = 0;
    std::vector<StatementLine> lines;
};

}  // namespace vantri
