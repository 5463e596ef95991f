// What the post-routing step records for a successful download: which requests are
// exports, and the detail text made of their query parameters.
#pragma once

#include <httplib.h>

#include <string>

namespace vantri {

// A GET whose path ends in "/export", or whose first "format" parameter is exactly
// "csv" or "xlsx".
bool is_export_request(const httplib::Request& req);

// Every query parameter as key=value (decoded values), keys ascending, several
// values of one key in their order, joined by "&". Longer than 400 bytes: cut to at
// most 400 bytes, never inside a UTF-8 character, and "…" appended.
std::string export_audit_detail(const httplib::Params& params);

}  // namespace vantri
