/*
 * Converts one query parameter with strtoll and uses the fallback only when the parameter is
 * absent.
 */
#include "print/print_query.h"

#include "core/app_error.h"

#include <cerrno>
#include <cstdlib>

namespace vantri {

std::int64_t print_query_number(const httplib::Request& req, const std::string& name, std::int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    const std::string value = req.get_param_value(name);
    const char* begin = value.c_str();
    char* end = nullptr;
    // strtoll leaves errno untouched on success, so an ERANGE left from earlier would reject a
    // good number.
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) throw AppError("INVALID_INPUT", "参数不是合法数字：" + name);
    return number;
}

}  // namespace vantri
