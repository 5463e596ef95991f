// Reading a number from the query of a print request. Lenient by design, unlike the
// strict reader of the document routes: after optional white space and a sign the
// leading digits count and anything after them is ignored ("12abc" is 12). A parameter
// that is present without leading digits (empty too) or beyond 64 bits raises
// INVALID_INPUT "参数不是合法数字：" + the parameter's name; an absent one gives `fallback`.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

namespace vantri {

std::int64_t print_query_number(const httplib::Request& req, const std::string& name, std::int64_t fallback);

}  // namespace vantri
