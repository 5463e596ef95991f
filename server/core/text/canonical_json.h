// The canonical JSON text that an update manifest's signature covers: no whitespace,
// object members in ascending byte order of their UTF-8 keys, integers as written,
// floating-point numbers in one fixed form, strings with the fewest escapes (only the
// quote, the backslash and control bytes; UTF-8 sequences are copied as they are). The
// server and the desktop shell both sign and verify this text, so it depends on nothing
// but nlohmann-json. Pure functions that append to `out`; they never throw.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantri {

void write_canonical_json(const nlohmann::json& value, std::string& out);
void write_canonical_string(std::string_view text, std::string& out);

// The text a manifest's signature covers: the manifest without its top-level
// "signature" member, written canonically. A deeper "signature" member stays.
std::string signing_text(const nlohmann::json& manifest);

}  // namespace vantri
