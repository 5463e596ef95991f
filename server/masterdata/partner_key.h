// Partner keys: the text naming the counterparty of a receivable, payable or settlement
// row. "P:<partner id>" (what new rows get), "C:<customer id>" and "S:<supplier id>"
// (what the web client sends and older rows hold), "T:<name>" for a counterparty without
// a record ("T:（未指定）" without a name). Stored keys are never rewritten: they are
// resolved to the final partner when read. The number of a P:, C: or S: key counts only
// when it is non-empty and all ASCII digits; one beyond the signed 64-bit range raises
// the standard out-of-range error of the conversion.
// All functions run on the caller's connection; partner_key with create writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

// The number of a key of the form prefix + one or more ASCII digits, when it has that form.
std::optional<std::int64_t> partner_key_number(std::string_view key, std::string_view prefix);

// "P:" + the final partner id when the key names a partner, else the key unchanged.
std::string canonical_partner_key(sqlite3* db, std::string_view key);

// Every key naming the same final partner F: "P:F", "P:" + each partner merged into F,
// "C:" + each of those (F included) that is a customer, "S:" + every supplier mapped to
// any of them. A key that names no partner gives a list of itself alone.
std::vector<std::string> partner_key_family(sqlite3* db, std::string_view key);

// The key for a new ledger row of a customer (side 0) or supplier: "P:" + the final
// partner (created first when `create` is set and it is missing), else "T:" + name.
std::string partner_key(sqlite3* db, int side, std::int64_t id, const std::string& name, bool create);

}  // namespace vantri
