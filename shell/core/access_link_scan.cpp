/*
 * Scans server output for the access link and cuts a link down to its origin, both by plain text
 * search without a URL parser.
 */
#include "access_link_scan.h"

namespace vantri::shell {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> find_access_link(std::string_view output, bool ended) {
    constexpr std::string_view kMarker = "/#t=";
    constexpr std::string_view kScheme = "http://";
    const auto marker = output.find(kMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    // The window reaches just far enough for a scheme starting at or before the marker, and rfind
    // takes the last one, skipping earlier addresses in the output.
    const auto start = output.substr(0, marker + kScheme.size()).rfind(kScheme);
    if (start == std::string_view::npos || start > marker) return std::nullopt;
    auto end = marker + kMarker.size();
    while (end < output.size() && is_hex(output[end])) ++end;
    if (end == marker + kMarker.size() || (end == output.size() && !ended)) return std::nullopt;
    return std::string(output.substr(start, end - start));
}

std::string access_link_origin(std::string_view link) {
    constexpr std::string_view kHost = "http://127.0.0.1:";
    if (link.substr(0, kHost.size()) != kHost) return {};
    auto end = kHost.size();
    while (end < link.size() && link[end] >= '0' && link[end] <= '9') ++end;
    if (end == kHost.size()) return {};
    if (end < link.size() && link[end] != '/') return {};
    return std::string(link.substr(0, end));
}

}  // namespace vantri::shell
