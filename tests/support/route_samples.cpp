#include "support/route_samples.h"

#include <regex>

namespace vantri::test {

std::string sample_path(const std::string& pattern) {
    if (pattern == R"(/([A-Za-z0-9_.\-/]+))") return "/assets/app.js";
    std::string numbered = std::regex_replace(pattern, std::regex(R"(\(\\d\+\))"), "7");
    numbered = std::regex_replace(numbered, std::regex(R"(\(\[\^/\]\+\))"), "r-7");
    return std::regex_replace(numbered, std::regex(R"(\(([a-z]+)(\|[a-z]+)+\))"), "$1");
}

}  // namespace vantri::test
