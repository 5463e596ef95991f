#include "http/route_list.h"

namespace vantri {

const char* method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Delete: return "DELETE";
    }
    return "";
}

}  // namespace vantri
