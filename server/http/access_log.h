// The text of one access-log line: method, path and status separated by blanks,
// then " req=" and the trace id when there is one. Control bytes of the method and
// path (a decoded %0D or %0A, for instance) are written as \xNN so that a request
// can never start a line of its own in the log.
//
// The ERROR line of a request answered with 500: "请求失败 req=<trace id> <method>
// <path>: <cause>", escaped the same way.
#pragma once

#include <string>
#include <string_view>

namespace vantri {

std::string access_log_line(std::string_view method, std::string_view path, int status, std::string_view trace_id);
std::string internal_error_log_line(std::string_view method, std::string_view path, std::string_view trace_id,
                                    std::string_view cause);

}  // namespace vantri
