#include "documents/credit_check.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/line_amounts.h"
#include "documents/settlement_side.h"
#include "masterdata/partner_identity.h"

#include <string>

namespace vantri {

namespace {

struct CreditLimit {
    std::int64_t holder = 0;  // the final partner that holds it; 0: the customer row's
    std::int64_t cents = 0;   // 0 when neither row exists
};

// The limit on the customer's final partner, or on the customer row when it has no partner.
CreditLimit credit_limit_of(sqlite3* db, std::int64_t customer_id) {
    CreditLimit limit;
    limit.holder = resolve_partner_id(db, kCustomerSide, customer_id);
    if (limit.holder == 0) limit.holder = ensure_partner_for_legacy(db, kCustomerSide, customer_id);
    Stmt st(db, limit.holder > 0 ? R"(SELECT credit_limit_cents FROM partner WHERE id = ?;)"
                                 : R"(SELECT credit_limit_cents FROM customer WHERE id = ? AND is_deleted = 0;)");
    st.bind_int(1, limit.holder > 0 ? limit.holder : customer_id);
    if (st.step()) limit.cents = st.column_int(0);
    return limit;
}

// What one customer owes: its receivables are booked under its id, which is also the id of
// its own partner row (the one with the customer role), less what it paid ahead that no
// receivable took (its receipts under its "C:" or "P:" key).
std::int64_t owed_by_customer(sqlite3* db, std::int64_t customer_id) {
    Stmt st(db, R"(SELECT COALESCE(SUM(amount_cents - settled_cents), 0) FROM ar_ap_entry WHERE direction = 1 AND status IN ('OPEN', 'PARTIAL') AND partner_id = ?;)");
    st.bind_int(1, customer_id);
    st.step();
    Stmt ahead(db, "SELECT COALESCE(SUM(" + settlement_ahead_sql() +
                       "), 0) FROM settlement s INDEXED BY idx_settlement_unallocated WHERE s.unallocated_cents <> 0 "
                       "AND s.partner_key IN ('C:' || ?1, 'P:' || ?1) AND " +
                       std::string(kSettlementSideSql) + " = 1;");
    ahead.bind_int(1, customer_id);
    ahead.step();
    return checked_sub(st.column_int(0), ahead.column_int(0));
}

bool is_customer_partner(sqlite3* db, std::int64_t partner_id) {
    Stmt st(db, R"(SELECT 1 FROM partner WHERE id = ? AND is_customer = 1;)");
    st.bind_int(1, partner_id);
    return st.step();
}

// What the customers whose final partner is the limit's holder owe together.
std::int64_t owed_by_group(sqlite3* db, const CreditLimit& limit, std::int64_t customer_id) {
    if (limit.holder <= 0) return owed_by_customer(db, customer_id);
    std::int64_t owed = 0;
    for (const std::int64_t id : merged_partner_ids(db, limit.holder)) {
        if (is_customer_partner(db, id)) owed = checked_add(owed, owed_by_customer(db, id));
    }
    return owed;
}

}  // namespace

void check_credit_limit(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                        std::int64_t doc_id, const CreditConfirmation& confirmation,
                        std::string_view credit_limit_mode) {
    if (type.code != "SAL_OUT" || in.partner_id <= 0) return;
    const CreditLimit limit = credit_limit_of(db, in.partner_id);
    if (limit.cents <= 0) return;
    const std::int64_t owed = owed_by_group(db, limit, in.partner_id);
    const std::int64_t total = checked_add(owed, v.total_with_tax_cents);
    if (total <= limit.cents) return;

    const std::int64_t excess = total - limit.cents;
    const std::string detail = "客户 " + v.partner_name + " 信用额度 " + format_cents(limit.cents) + "，已占用 " +
                               format_cents(owed) + "，本次 " + format_cents(v.total_with_tax_cents) + "，超出 " +
                               format_cents(excess);
    if (credit_limit_mode == "reject") throw AppError("CREDIT_LIMIT_EXCEEDED", "超出客户信用额度：" + detail);
    if (!confirmation.covers(owed, excess)) {
        throw AppError("CREDIT_LIMIT_WARNING", "超出客户信用额度：" + detail,
                       {{kCreditOwedField, owed}, {kCreditExcessField, excess}});
    }
    audit(db, "credit_over_limit", "doc_header", doc_id, "", detail);
}

}  // namespace vantri
