// A master-data form's save settles every field of the record that its base holds at once
// (http/form_base.h says what a base is and core/form_base.h how a field is settled).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "http/form_base.h"
#include "masterdata/master_dao.h"

namespace vantri {

// Every field of the record that the base holds, against the live row `id` on the caller's
// write connection; the record is named by its stored code. Without a live row nothing is
// settled, and the write that follows reports the row missing.
template <const auto& Table>
void settle_form_fields(sqlite3* conn, MasterRow<Table>& row, std::int64_t id, const nlohmann::json& base) {
    if (base.empty()) return;
    const std::optional<MasterRow<Table>> stored = MasterDao<Table>::find_on(conn, id);
    if (!stored) return;
    for (const auto& field : Table.fields) {
        std::visit(
            [&](auto member) {
                auto shown = row.*member;
                if (read_form_base(base, field.name, shown)) {
                    settle_form_field(row.*member, shown, (*stored).*member, stored->code);
                }
            },
            field.member);
    }
}

}  // namespace vantri
