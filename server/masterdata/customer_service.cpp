/*
 * Keeps a customer's credit limit on the partner the customer resolves to, with the customer row's
 * credit_limit_cents as a derived copy. set_customer_credit_limit writes the partner and then
 * refreshes the copy; customer_credit_limit and the lists read the partner and use the copy only
 * when there is none. A form's edit passes through update_from_form, which separates the limit
 * from the ordinary fields, into update, which settles both inside one db_.write.
 * repair_credit_limit_mirror brings partner and customer rows that disagree back in step.
 */
#include "masterdata/customer_service.h"

#include <sqlite3.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/audit.h"
#include "core/money.h"
#include "http/request_params.h"
#include "masterdata/entry_rules.h"
#include "masterdata/form_base.h"
#include "masterdata/partner_identity.h"

namespace vantri {

namespace {

// The limit of the customer's final partner; none when it has no partner.
std::optional<std::int64_t> partner_credit_limit(sqlite3* conn, std::int64_t customer_id) {
    const std::int64_t partner = resolve_partner_id(conn, kCustomerSide, customer_id);
    // No value differs from a limit of 0: callers fall back to the customer's column only when
    // there is no value.
    if (partner == 0) return std::nullopt;
    Stmt st(conn, R"SQL(SELECT credit_limit_cents FROM partner WHERE id = ?;)SQL");
    st.bind_int(1, partner);
    if (!st.step()) return std::nullopt;
    return st.column_int(0);
}

// Brings the derived column of customers `first` and `second` (every customer when `first`
// is 0) in step with their own partner rows; returns the number of customer rows changed.
std::int64_t derive_limit_columns(sqlite3* conn, std::int64_t first, std::int64_t second) {
    // The source is the partner row with the customer's own id, not the final partner. If customer
    // 7 resolves to partner 9, customer 9 copies partner 9 while customer 7 copies partner 7;
    // reads of customer 7 still find partner 9's limit. The <> test keeps rows already in step out
    // of the count.
    Stmt st(conn, R"SQL(UPDATE customer
SET credit_limit_cents = (SELECT p.credit_limit_cents FROM partner p WHERE p.id = customer.id AND p.is_customer = 1)
WHERE (?1 = 0 OR id IN (?1, ?2))
  AND EXISTS (SELECT 1 FROM partner p
              WHERE p.id = customer.id AND p.is_customer = 1 AND p.credit_limit_cents <> customer.credit_limit_cents);)SQL");
    st.bind_int(1, first).bind_int(2, second);
    st.run();
    return sqlite3_changes(conn);
}

// The customer row's own column as stored; 0 without a live row.
std::int64_t stored_limit_column(sqlite3* conn, std::int64_t customer_id) {
    Stmt st(conn, R"SQL(SELECT credit_limit_cents FROM customer WHERE id = ? AND is_deleted = 0;)SQL");
    st.bind_int(1, customer_id);
    return st.step() ? st.column_int(0) : 0;
}

}  // namespace

gen::CustomerRow CustomerService::create(gen::CustomerRow row) {
    gen::CustomerService::validate(row);
    db_.write([&](sqlite3* conn) {
        gen::CustomerService::prepare_write(conn, row, 0);
        MasterDao<gen::kCustomerTable>::insert(conn, row);
        // Comes after the insert because it finds or creates the partner by the id of the stored
        // customer.
        set_customer_credit_limit(conn, row.id, row.credit_limit_cents);
        audit(conn, "create", "customer", row.id, row.code);
    });
    return row;
}

gen::CustomerRow CustomerService::update(std::int64_t id, gen::CustomerRow row, CreditLimitEdit limit,
                                         const nlohmann::json& base) {
    gen::CustomerService::validate(row);
    row.id = id;
    db_.write([&](sqlite3* conn) {
        settle_form_fields<gen::kCustomerTable>(conn, row, id, base);
        // The row's column is derived: it keeps what it holds, and the limit goes below.
        row.credit_limit_cents = stored_limit_column(conn, id);
        gen::CustomerService::prepare_write(conn, row, id);
        MasterDao<gen::kCustomerTable>::update(conn, row);
        const std::int64_t in_effect = customer_credit_limit(conn, id);
        const std::int64_t shown = limit.shown.value_or(in_effect);
        // Compares what the form sent with what it showed. Shown 1000 and sent 1000 writes
        // nothing, even if the limit is now 2000; shown 1000 and sent 1500 is written while 1000
        // is in effect, but is a conflict once it is 2000. A form that does not say what it showed
        // is measured against the limit in effect.
        if (limit.sent && *limit.sent != shown) {
            const std::int64_t holder = customer_limit_holder(conn, id);
            // The holder counts too: an equal amount now held by another partner is still a
            // conflict, as the write would land on a partner the form did not show.
            if (shown != in_effect || limit.shown_holder.value_or(holder) != holder) {
                throw AppError("VERSION_CONFLICT", "该客户的信用额度在表单打开后已变化，请重新打开该记录后再保存");
            }
            if (std::string problem = entry_problem("credit_limit_cents", *limit.sent); !problem.empty()) {
                throw AppError("INVALID_INPUT", std::move(problem));
            }
            set_customer_credit_limit(conn, id, *limit.sent);
        }
        // The answer carries the limit in effect, which can differ from the customer's own column.
        row.credit_limit_cents = customer_credit_limit(conn, id);
        audit(conn, "update", "customer", id, row.code);
    });
    return row;
}

gen::CustomerRow CustomerService::update_from_form(std::int64_t id, gen::CustomerRow row, const nlohmann::json& body) {
    nlohmann::json base = form_base_of(body);
    CreditLimitEdit limit;
    // A body without the field leaves the limit alone instead of passing on whatever the row
    // holds.
    if (body.contains("credit_limit_cents")) limit.sent = row.credit_limit_cents;
    std::int64_t value = 0;
    // The separate base field takes precedence over the value inside the form's base.
    if (body.contains("credit_limit_base_cents")) {
        read_json_field(body, "credit_limit_base_cents", value);
        limit.shown = value;
    } else if (read_form_base(base, "credit_limit_cents", value)) {
        limit.shown = value;
    }
    if (read_form_base(base, "credit_limit_holder_id", value)) limit.shown_holder = value;
    // The limit is not the row's own: it is settled above, against the partner holding it.
    base.erase("credit_limit_cents");
    return update(id, std::move(row), limit, base);
}

std::vector<gen::CustomerRow> CustomerService::list() const {
    std::vector<gen::CustomerRow> rows;
    for (Listed& listed : list_with_holders()) rows.push_back(std::move(listed.row));
    return rows;
}

nlohmann::json CustomerService::list_json() const {
    nlohmann::json answer = nlohmann::json::array();
    for (const Listed& listed : list_with_holders()) {
        nlohmann::json customer = gen::customer_to_json(listed.row);
        customer["credit_limit_holder_id"] = listed.holder;
        answer.push_back(std::move(customer));
    }
    return answer;
}

std::vector<CustomerService::Listed> CustomerService::list_with_holders() const {
    std::vector<Listed> listed;
    for (gen::CustomerRow& row : generated_.list()) listed.push_back({std::move(row), 0});
    db_.read([&](sqlite3* conn) {
        for (Listed& item : listed) {
            if (item.row.id <= 0) continue;
            item.holder = customer_limit_holder(conn, item.row.id);
            if (const std::optional<std::int64_t> cents = partner_credit_limit(conn, item.row.id)) {
                item.row.credit_limit_cents = *cents;
            }
        }
    });
    return listed;
}

std::int64_t customer_limit_holder(sqlite3* conn, std::int64_t customer_id) {
    const std::int64_t holder = resolve_partner_id(conn, kCustomerSide, customer_id);
    return holder != 0 ? holder : customer_id;
}

// The fallback also reads a deleted customer's row, unlike stored_limit_column; without any row
// the limit is 0.
std::int64_t customer_credit_limit(sqlite3* conn, std::int64_t customer_id) {
    if (const std::optional<std::int64_t> cents = partner_credit_limit(conn, customer_id)) return *cents;
    Stmt st(conn, R"SQL(SELECT credit_limit_cents FROM customer WHERE id = ?;)SQL");
    st.bind_int(1, customer_id);
    return st.step() ? st.column_int(0) : 0;
}

void set_customer_credit_limit(sqlite3* conn, std::int64_t customer_id, std::int64_t cents) {
    // Also protects derive_limit_columns below, where a first id of 0 would mean every customer.
    if (customer_id <= 0) throw AppError("INVALID_INPUT", "客户不能为空");
    std::int64_t partner = resolve_partner_id(conn, kCustomerSide, customer_id);
    if (partner == 0) partner = ensure_partner_for_legacy(conn, kCustomerSide, customer_id);
    if (partner == 0) throw AppError("NOT_FOUND", "客户不存在，无法写入信用额度");
    Stmt to_partner(conn, R"SQL(UPDATE partner SET credit_limit_cents = ? WHERE id = ?;)SQL");
    to_partner.bind_int(1, cents).bind_int(2, partner);
    to_partner.run();
    derive_limit_columns(conn, customer_id, partner);
}

CreditLimitRepair repair_credit_limit_mirror(sqlite3* conn) {
    // Fills a partner's 0 from its live customer's column, but only if no merge touched that
    // partner; otherwise the 0 stands and is passed down below. The added commas make the id match
    // whole: ",3,12," contains ",12," but not ",2,".
    Stmt fill(conn, R"SQL(UPDATE partner
SET credit_limit_cents = (SELECT c.credit_limit_cents FROM customer c WHERE c.id = partner.id)
WHERE is_customer = 1 AND merged_into = 0 AND credit_limit_cents = 0
  AND EXISTS (SELECT 1 FROM customer c WHERE c.id = partner.id AND c.is_deleted = 0 AND c.credit_limit_cents <> 0)
  AND NOT EXISTS (SELECT 1 FROM partner_merge_log l
                  WHERE l.target_partner_id = partner.id
                     OR instr(',' || l.source_ids || ',', ',' || partner.id || ',') > 0);)SQL");
    fill.run();
    CreditLimitRepair repair;
    repair.repaired = sqlite3_changes(conn);
    {
        // Must run after the fill and before the derive step, which overwrites the very amounts
        // collected here. With partner 5 at 0 after a merge and customer 5 at 30000, the list
        // keeps 30000 and the column then becomes 0.
        Stmt cleared(conn, R"SQL(SELECT c.id, c.code, c.name, c.credit_limit_cents FROM customer c
JOIN partner p ON p.id = c.id AND p.is_customer = 1
WHERE p.credit_limit_cents = 0 AND c.credit_limit_cents <> 0 ORDER BY c.id;)SQL");
        while (cleared.step()) {
            repair.cleared.push_back(
                {cleared.column_int(0), cleared.column_text(1), cleared.column_text(2), cleared.column_int(3)});
        }
    }
    repair.repaired += derive_limit_columns(conn, 0, 0);
    for (const ClearedCreditLimit& c : repair.cleared) {
        audit(conn, "repair", "customer", c.customer_id, c.code,
              "信用额度镜像修补：客户行中的信用额度 " + format_cents(c.cents) + " 与其单位（额度 0）不一致，已改为 0");
    }
    return repair;
}

}  // namespace vantri
