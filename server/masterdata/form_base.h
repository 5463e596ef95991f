// What a form's save says it showed: the body's "base", an object that holds, for fields of
// the record, the value the form showed when it was opened. A field with a base is written
// only when the user changed it (the value sent differs from its base); one the user left
// as shown keeps the value stored now, whatever another user, an import, a merge or an undo
// made of it meanwhile. A field the user changed that changed meanwhile refuses the whole
// save with VERSION_CONFLICT, naming the record, before anything is written. Fields without
// a base are written as sent, so callers that send no base replace the record as before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "http/request_params.h"
#include "masterdata/master_dao.h"

namespace vantri {

// The body's "base"; an empty object when the body has none. INVALID_INPUT
// "表单原值（base）应为对象" when it is anything but an object.
nlohmann::json form_base_of(const nlohmann::json& body);

// VERSION_CONFLICT "「" + record + "」在表单打开后已被修改，请重新打开该记录后再保存".
[[noreturn]] void refuse_stale_form(std::string_view record);

// The field's base, read like the field itself; false when the base has none.
// INVALID_INPUT "表单原值（base）中的 " + key + " 类型不正确" for a value of the wrong type.
bool read_form_base(const nlohmann::json& base, const char* key, std::string& out);
bool read_form_base(const nlohmann::json& base, const char* key, std::int64_t& out);
bool read_form_base(const nlohmann::json& base, const char* key, bool& out);

// One field of a save with its base `shown`: the value to write is the stored one when the
// user left the field as shown, else the one sent, provided the stored one still is the
// one shown (refuse_stale_form naming `record` otherwise).
template <class T>
void settle_form_field(T& sent, const T& shown, const T& stored, std::string_view record) {
    if (sent == shown) {
        sent = stored;
    } else if (stored != shown) {
        refuse_stale_form(record);
    }
}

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
