// Parameters of a statement whose conditions are put together at run time: each one an
// int64 or a text, kept in the order of their "?" and bound in one go.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantri {

class Stmt;

using SqlParam = std::variant<std::int64_t, std::string>;

// Binds the parameters from index 1; returns the next free index.
int bind_params(Stmt& st, const std::vector<SqlParam>& params);

}  // namespace vantri
