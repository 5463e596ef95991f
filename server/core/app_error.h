// AppError: the one exception type for every expected failure in the server.
// Carries a machine code ("NOT_FOUND", "DB_STEP", ...) that decides the HTTP status,
// and a Chinese message for the user, returned unchanged by what(). A refusal about
// figures the caller may act on (the credit warning) names them in `figures`, which the
// error answer carries beside "code" and "message".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantri {

class AppError : public std::runtime_error {
public:
    AppError(std::string code, std::string message)
        : std::runtime_error(std::move(message)), code(std::move(code)) {}
    AppError(std::string code, std::string message, std::vector<std::pair<std::string, std::int64_t>> figures)
        : std::runtime_error(std::move(message)), code(std::move(code)), figures(std::move(figures)) {}

    std::string code;
    std::vector<std::pair<std::string, std::int64_t>> figures;
};

}  // namespace vantri
