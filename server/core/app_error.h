// AppError: the one exception type for every expected failure in the server.
// Carries a machine code ("NOT_FOUND", "DB_STEP", ...) that decides the HTTP status,
// and a Chinese message for the user, returned unchanged by what().
#pragma once

#include <stdexcept>
#include <string>

namespace vantri {

class AppError : public std::runtime_error {
public:
    AppError(std::string code, std::string message)
        : std::runtime_error(std::move(message)), code(std::move(code)) {}

    std::string code;
};

}  // namespace vantri
