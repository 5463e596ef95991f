#include "documents/credit_check.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/line_amounts.h"
#include "masterdata/partner_identity.h"

#include <string>

namespace vantri {

namespace {

// The limit on the customer's partner row, or on the customer row when it has no partner;
// 0 when neither row exists.
std::int64_t credit_limit_of(sqlite3* db, std::int64_t customer_id) {
    std::int64_t partner = resolve_partner_id(db, kCustomerSide, customer_id);
    if (partner == 0) partner = ensure_partner_for_legacy(db, kCustomerSide, customer_id);
    Stmt st(db, partner > 0 ? R"(SELECT credit_limit_cents FROM partner WHERE id = ?;)"
                            : R"(SELECT credit_limit_cents FROM customer WHERE id = ? AND is_deleted = 0;)");
    st.bind_int(1, partner > 0 ? partner : customer_id);
    return st.step() ? st.column_int(0) : 0;
}

std::int64_t owed_by(sqlite3* db, std::int64_t customer_id) {
    Stmt st(db, R"(SELECT COALESCE(SUM(amount_cents - settled_cents), 0) FROM ar_ap_entry WHERE direction = 1 AND status IN ('OPEN', 'PARTIAL') AND partner_id = ?;)");
    st.bind_int(1, customer_id);
    st.step();
    return st.column_int(0);
}

}  // namespace

void check_credit_limit(sqlite3* db, const DocType& type, const DocInput& in, const ValidatedDoc& v,
                        std::int64_t doc_id, bool confirm_over_credit, std::string_view credit_limit_mode) {
    if (type.code != "SAL_OUT" || in.partner_id <= 0) return;
    const std::int64_t limit = credit_limit_of(db, in.partner_id);
    if (limit <= 0) return;
    const std::int64_t owed = owed_by(db, in.partner_id);
    const std::int64_t total = checked_add(owed, v.total_amount_cents);
    if (total <= limit) return;

    const std::string detail = "客户 " + v.partner_name + " 信用额度 " + format_cents(limit) + "，已占用 " +
                               format_cents(owed) + "，本次 " + format_cents(v.total_amount_cents) + "，超出 " +
                               format_cents(total - limit);
    if (credit_limit_mode == "reject") throw AppError("CREDIT_LIMIT_EXCEEDED", "超出客户信用额度：" + detail);
    if (!confirm_over_credit) throw AppError("CREDIT_LIMIT_WARNING", "超出客户信用额度：" + detail);
    audit(db, "credit_over_limit", "doc_header", doc_id, "", detail);
}

}  // namespace vantri
