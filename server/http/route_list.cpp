/*
 * Gives the text form of a route's method and builds the error for a repeat whose saved record has
 * since been deleted.
 */
#include "http/route_list.h"

namespace vantri {

const char* method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Delete: return "DELETE";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

AppError request_record_gone(const std::string& record) {
    return AppError("REQUEST_RECORD_GONE", (record.empty() ? std::string("该请求此前已保存") : "该请求此前已保存为 " + record) +
                                               "，但该记录此后已被删除：本次提交未保存，请核对后重新提交");
}

}  // namespace vantri
