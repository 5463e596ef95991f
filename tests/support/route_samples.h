// A request path for a route pattern of the server's table, so that a test can reach each
// route once: each number group filled with "7", a request id with "r-7", each group of
// words with its first word, the web client's catch-all with a file name.
#pragma once

#include <string>

namespace vantri::test {

std::string sample_path(const std::string& pattern);

}  // namespace vantri::test
