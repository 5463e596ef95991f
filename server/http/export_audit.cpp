/*
 * Recognises downloads worth auditing and turns their query parameters into one bounded line of
 * text.
 */
#include "http/export_audit.h"

#include "core/text/utf8_text.h"
#include "http/request_params.h"

namespace vantri {

namespace {

constexpr std::size_t kMaxDetailBytes = 400;

}  // namespace

bool is_export_request(const httplib::Request& req) {
    if (req.method != "GET") return false;
    if (req.path.ends_with("/export")) return true;
    return download_format(req) != DownloadFormat::none;
}

std::string export_audit_detail(const httplib::Params& params) {
    std::string detail;
    for (const auto& [key, value] : params) {
        if (!detail.empty()) detail += '&';
        detail += key;
        detail += '=';
        detail += value;
    }
    if (detail.size() <= kMaxDetailBytes) return detail;
    // A character straddling byte 400 is dropped whole. The mark adds three bytes in UTF-8, so a
    // shortened detail may reach 403.
    detail.resize(utf8_prefix(detail, kMaxDetailBytes).size());
    detail += "…";
    return detail;
}

}  // namespace vantri
