// Conditions of a statement put together at run time from what a filter sets: the WHERE
// text and its parameters, each an int64 or a text, kept in the order of their "?" and
// bound in one go; never pasted into the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantri {

class Stmt;

using SqlParam = std::variant<std::int64_t, std::string>;

// Binds the parameters from index 1; returns the next free index.
int bind_params(Stmt& st, const std::vector<SqlParam>& params);

struct SqlConditions {
    std::string where;  // "" or " WHERE …" with an " AND …" per further condition
    std::vector<SqlParam> params;

    // Appends a condition holding one "?".
    void add(std::string_view condition, SqlParam value);
    // Binds the parameters from index 1; returns the next free index.
    int bind(Stmt& st) const { return bind_params(st, params); }
};

}  // namespace vantri
