// "CODE message" of the AppError that a call raises, or "" when it raises none, so that a
// test can compare a failure's code and message in one expectation.
#pragma once

#include "core/app_error.h"

#include <functional>
#include <string>

namespace vantri::test {

inline std::string app_error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.code + " " + e.what();
    }
    return "";
}

}  // namespace vantri::test
