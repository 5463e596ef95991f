#include "http/export_audit.h"

namespace vantri {

namespace {

constexpr std::size_t kMaxDetailBytes = 400;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

bool is_export_request(const httplib::Request& req) {
    if (req.method != "GET") return false;
    if (req.path.ends_with("/export")) return true;
    if (!req.has_param("format")) return false;
    const std::string format = req.get_param_value("format");
    return format == "csv" || format == "xlsx";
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
    std::size_t cut = kMaxDetailBytes;
    while (cut > 0 && is_continuation_byte(detail[cut])) --cut;
    detail.resize(cut);
    detail += "…";
    return detail;
}

}  // namespace vantri
