/*
 * Collects filter conditions and their values in step, then binds the values by position.
 */
#include "core/db/sql_params.h"

#include "core/db/stmt.h"

namespace vantri {

int bind_params(Stmt& st, const std::vector<SqlParam>& params) {
    int index = 1;
    for (const SqlParam& p : params) {
        if (const auto* n = std::get_if<std::int64_t>(&p)) {
            st.bind_int(index++, *n);
        } else {
            st.bind_text(index++, std::get<std::string>(p));
        }
    }
    // After two parameters this is 3, the index for a "?" following the conditions.
    return index;
}

void SqlConditions::add(std::string_view condition, SqlParam value) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
    // One value per call: a second "?" in the condition would shift later bindings.
    params.push_back(std::move(value));
}

}  // namespace vantri
