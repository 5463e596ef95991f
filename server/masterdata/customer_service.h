// Customers and their credit limits. A customer's limit is held by its partner row: the
// limit in effect, the one the list, the export and the sales credit check show, is its
// final partner's (the survivor's, while it is merged into another partner). Writes go to
// that final partner only, so each merged-away customer's own partner row keeps the limit
// it had before the merge, and undoing the merge gives it back. The customer row's own
// column is derived: it copies the limit of the partner row with the customer's id, and is
// read only for a customer that has no partner row yet. CustomerService creates, changes,
// lists and removes customers like the generated services; the list shows each customer
// with the limit in effect.
// A save through the form changes the limit only when the user changed it against the limit
// the form showed (its base): a form opened before another user's change, a merge or an undo
// saves its other fields and leaves every limit as it is, unless the user changed the limit
// too, which is refused (VERSION_CONFLICT) with nothing written. The base names the partner
// that held the limit too, so a form opened before a merge or an undo changes no group's
// limit even when the two groups' limits are equal. The other fields are settled against
// their bases as every master-data form's are (form_base.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "masterdata/gen/master_tables.h"

namespace vantri {

// What a save says about the customer's limit: the limit it sends (none: the body has no
// limit, which leaves it as it is), the limit the form showed when it was opened and the
// partner that held it then (none: the caller sent no base, and what is in effect at the
// save stands for it).
struct CreditLimitEdit {
    std::optional<std::int64_t> sent;
    std::optional<std::int64_t> shown;
    std::optional<std::int64_t> shown_holder;
};

class CustomerService {
public:
    explicit CustomerService(Db& db) : db_(db), generated_(db) {}

    // Validation first (INVALID_INPUT), then in one write transaction the unique code,
    // the row, the limit (set_customer_credit_limit) and the audit row.
    gen::CustomerRow create(gen::CustomerRow row);

    // The record's other fields as given, or settled against `base` (form_base.h); the
    // limit only when `limit.sent` differs from the base, and then only while the limit in
    // effect still is the base and its holder the one shown: otherwise VERSION_CONFLICT
    // "该客户的信用额度在表单打开后已变化，请重新打开该记录后再保存" with nothing written.
    // A written limit is held to the entry rules; one left as it is is not. Returns the
    // record as written, with `id` and the limit in effect after the save.
    gen::CustomerRow update(std::int64_t id, gen::CustomerRow row, CreditLimitEdit limit,
                            const nlohmann::json& base = nlohmann::json::object());
    // The body's limit without a base.
    gen::CustomerRow update(std::int64_t id, gen::CustomerRow row) {
        const std::int64_t sent = row.credit_limit_cents;
        return update(id, std::move(row), CreditLimitEdit{sent, std::nullopt, std::nullopt});
    }
    // The save of a form's body (PUT /api/customers/<id>): the limit is "credit_limit_cents"
    // when the body has it; its base is "credit_limit_base_cents" or the base's
    // "credit_limit_cents", and the holder shown the base's "credit_limit_holder_id".
    gen::CustomerRow update_from_form(std::int64_t id, gen::CustomerRow row, const nlohmann::json& body);

    // Live customers in code order, each with the limit of its final partner when it has one.
    std::vector<gen::CustomerRow> list() const;
    // The list as GET /api/customers answers it: each customer's JSON object with
    // "credit_limit_holder_id", the partner whose limit it shows (customer_limit_holder).
    nlohmann::json list_json() const;

    // Soft delete with its audit row; the partner row keeps its role and limit.
    void remove(std::int64_t id) { generated_.remove(id); }

private:
    struct Listed {
        gen::CustomerRow row;
        std::int64_t holder;
    };
    std::vector<Listed> list_with_holders() const;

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

// The partner that holds the customer's limit, on the caller's connection: its final
// partner, or the customer's own id while it has no partner row.
std::int64_t customer_limit_holder(sqlite3* conn, std::int64_t customer_id);

// The customer's limit as it stands, on the caller's connection: its final partner's when
// it has a partner, else its own row's; 0 for a customer that does not exist.
std::int64_t customer_credit_limit(sqlite3* conn, std::int64_t customer_id);

// A customer's own column that the repair set to 0, as it was.
struct ClearedCreditLimit {
    std::int64_t customer_id = 0;
    std::string code;
    std::string name;
    std::int64_t cents = 0;  // what the column held
};

struct CreditLimitRepair {
    std::int64_t repaired = 0;  // customers repaired
    std::vector<ClearedCreditLimit> cleared;
};

// Rows an older version left behind. First a live customer's limit that is only in its own
// column (an unmerged partner row of its own holding 0, from a version whose writes went to
// the column alone) moves into that partner row, unless a merge ever named the partner:
// there the column may hold a limit written through the group. Then every customer row's
// derived column copies its own partner row's limit where the two differ. The only limit in
// effect it changes is such a 0 (no limit) into the customer's own limit, so it never clears
// one. A column it sets to 0 from another value (the partner a merge named, a customer
// merged away or deleted) is not lost without a trace: each gets an audit row "repair" of
// the customer whose detail holds the amount, and is answered in `cleared` for the start's
// log. Start-up runs it once, alone in one write transaction.
CreditLimitRepair repair_credit_limit_mirror(sqlite3* conn);

}  // namespace vantri
