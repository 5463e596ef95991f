#include "masterdata/customer_service.h"

#include <sqlite3.h>

#include <optional>

#include "core/app_error.h"
#include "masterdata/partner_identity.h"

namespace vantri {

namespace {

// The limit of the customer's final partner; none when it has no partner.
std::optional<std::int64_t> partner_credit_limit(sqlite3* conn, std::int64_t customer_id) {
    const std::int64_t partner = resolve_partner_id(conn, kCustomerSide, customer_id);
    if (partner == 0) return std::nullopt;
    Stmt st(conn, R"SQL(SELECT credit_limit_cents FROM partner WHERE id = ?;)SQL");
    st.bind_int(1, partner);
    if (!st.step()) return std::nullopt;
    return st.column_int(0);
}

// Brings the derived column of customers `first` and `second` (every customer when `first`
// is 0) in step with their own partner rows; returns the number of customer rows changed.
std::int64_t derive_limit_columns(sqlite3* conn, std::int64_t first, std::int64_t second) {
    Stmt st(conn, R"SQL(UPDATE customer
SET credit_limit_cents = (SELECT p.credit_limit_cents FROM partner p WHERE p.id = customer.id AND p.is_customer = 1)
WHERE (?1 = 0 OR id IN (?1, ?2))
  AND EXISTS (SELECT 1 FROM partner p
              WHERE p.id = customer.id AND p.is_customer = 1 AND p.credit_limit_cents <> customer.credit_limit_cents);)SQL");
    st.bind_int(1, first).bind_int(2, second);
    st.run();
    return sqlite3_changes(conn);
}

}  // namespace

gen::CustomerRow CustomerService::create(gen::CustomerRow row) {
    gen::CustomerService::validate(row);
    db_.write([&](sqlite3* conn) {
        gen::CustomerService::prepare_write(conn, row, 0);
        MasterDao<gen::kCustomerTable>::insert(conn, row);
        set_customer_credit_limit(conn, row.id, row.credit_limit_cents);
        audit(conn, "create", "customer", row.id, row.code);
    });
    return row;
}

gen::CustomerRow CustomerService::update(std::int64_t id, gen::CustomerRow row) {
    gen::CustomerService::validate(row);
    row.id = id;
    db_.write([&](sqlite3* conn) {
        gen::CustomerService::prepare_write(conn, row, id);
        MasterDao<gen::kCustomerTable>::update(conn, row);
        set_customer_credit_limit(conn, id, row.credit_limit_cents);
        audit(conn, "update", "customer", id, row.code);
    });
    return row;
}

std::vector<gen::CustomerRow> CustomerService::list() const {
    std::vector<gen::CustomerRow> rows = generated_.list();
    db_.read([&](sqlite3* conn) {
        for (gen::CustomerRow& row : rows) {
            if (row.id <= 0) continue;
            if (const std::optional<std::int64_t> cents = partner_credit_limit(conn, row.id)) {
                row.credit_limit_cents = *cents;
            }
        }
    });
    return rows;
}

std::int64_t customer_credit_limit(sqlite3* conn, std::int64_t customer_id) {
    if (const std::optional<std::int64_t> cents = partner_credit_limit(conn, customer_id)) return *cents;
    Stmt st(conn, R"SQL(SELECT credit_limit_cents FROM customer WHERE id = ?;)SQL");
    st.bind_int(1, customer_id);
    return st.step() ? st.column_int(0) : 0;
}

void set_customer_credit_limit(sqlite3* conn, std::int64_t customer_id, std::int64_t cents) {
    if (customer_id <= 0) throw AppError("INVALID_INPUT", "客户不能为空");
    std::int64_t partner = resolve_partner_id(conn, kCustomerSide, customer_id);
    if (partner == 0) partner = ensure_partner_for_legacy(conn, kCustomerSide, customer_id);
    if (partner == 0) throw AppError("NOT_FOUND", "客户不存在，无法写入信用额度");
    Stmt to_partner(conn, R"SQL(UPDATE partner SET credit_limit_cents = ? WHERE id = ?;)SQL");
    to_partner.bind_int(1, cents).bind_int(2, partner);
    to_partner.run();
    derive_limit_columns(conn, customer_id, partner);
}

std::int64_t repair_credit_limit_mirror(sqlite3* conn) { return derive_limit_columns(conn, 0, 0); }

}  // namespace vantri
