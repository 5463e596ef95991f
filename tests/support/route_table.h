// The route table of an httplib::Server as its registrars left it: for each method, the
// compiled patterns in registration order, which is the order routing tries them. The
// library keeps the table private and offers no listing, so this reads it through an
// explicit template instantiation, the one access the language grants to a test; it
// follows the library's layout and needs a look when the library changes.
#pragma once

#include <httplib.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vantri::test {

// Method ("GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS") -> patterns in order.
std::map<std::string, std::vector<const std::regex*>> registered_routes(httplib::Server& server);

}  // namespace vantri::test
