// The name of an uploaded import file: the client sends it percent-encoded (UTF-8, as
// encodeURIComponent writes it) in the header "X-File-Name"; the import records it in its
// audit row. The name stored there is always valid UTF-8 of at most 120 bytes without
// control bytes or path separators, whatever the header held. Pure functions.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::size_t kAuditNameMaxBytes = 120;

// Every "%" followed by two hexadecimal digits becomes the byte they spell; everything
// else ("+" and a "%" without two digits included) is copied unchanged.
std::string percent_decode(std::string_view text);

// The header "X-File-Name" (any case) percent-decoded; "import.xlsx" when the header is
// absent or decodes to nothing.
std::string import_file_name(const httplib::Request& req);

// The name as the audit row stores it: bytes 0x00–0x1F, "/" and "\" become "_"; a byte
// that starts no well-formed UTF-8 character becomes U+FFFD; empty gives "import.xlsx";
// longer than 120 bytes is cut at the last character boundary within them.
std::string import_audit_name(std::string_view file_name);

}  // namespace vantri
