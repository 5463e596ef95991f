#include "http/request_rules.h"

#include "core/text/ascii_text.h"

#include <algorithm>

namespace vantri {

bool is_write_method(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

bool api_version_accepted(std::string_view header) {
    if (header.empty()) return true;
    const std::optional<int> version = leading_integer<int>(header);
    return version == 0 || version == 1;
}

std::uint64_t declared_body_length(std::string_view header) {
    // The HTTP library reads the header with strtoull, which takes a sign: "+N" is N to
    // it, and "-N" wraps to a size far beyond any limit. Read both the same way here, so
    // that no spelling gets a body past the limit that the library would then read.
    const LeadingInteger length = scan_leading_integer(header);
    if (length.overflow) return 0;
    if (length.negative && length.magnitude > 0) return UINT64_MAX;
    return length.magnitude;
}

bool is_import_path(std::string_view path) { return path.size() >= 8 && path.ends_with("/import"); }

std::string upload_too_large_message() {
    return "文件超过 " + std::to_string(kMaxUploadBytes / (1024 * 1024)) + " MB 上限，请拆分后再导入";
}

std::chrono::seconds upload_time_allowance(std::uint64_t bytes) {
    constexpr std::uint64_t kStep = 256 * 1024;
    const std::uint64_t counted = std::min(bytes, kMaxUploadBytes);
    return std::chrono::seconds((counted + kStep - 1) / kStep);
}

bool is_open_endpoint(std::string_view method, std::string_view path) {
    if (path == "/api/health" || path == "/api/update/check") return true;
    if (method != "POST") return false;
    return path == "/api/session" || path == "/api/local/password" || path == "/api/local/password/skip" ||
           path == "/api/local/remember" || path == "/api/login";
}

bool is_sign_in_path(std::string_view method, std::string_view path) {
    return method == "POST" && (path == "/api/session" || path == "/api/login" || path == "/api/local/remember");
}

bool allowed_while_damaged(std::string_view method, std::string_view path) {
    if (method != "POST") return false;
    if (is_open_endpoint(method, path) || path.starts_with("/api/restore/")) return true;
    return path == "/api/session/logout" || path == "/api/backup" || path == "/api/system/shutdown";
}

bool allowed_while_paused(std::string_view method, std::string_view path) {
    return method == "POST" && path == "/api/restore/apply";
}

bool allowed_during_password_change(std::string_view path) {
    return path == "/api/password/change" || path == "/api/session/logout" || path == "/api/me";
}

}  // namespace vantri
