// Cleaning of request journal rows kept before the journal kept no secret: their digest a
// plain SHA-256 of the content (64 hex digits, which let whoever holds the file test a
// password guess against it) and their answer perhaps a credential. Each such row gets
// the keyed digest of the same SHA-256 (so that the same request sent again still matches)
// and its answer without credentials. Rows kept since are found clean through the partial
// index and cost nothing. The start runs it after migrating and after any restore or carry
// of a journal, so that a restored or carried-in database is cleaned before it serves.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantri {

class Db;

// Cleans every row awaiting it, in one write transaction; the number cleaned.
std::int64_t clean_request_journal(Db& db, std::string_view key);

}  // namespace vantri
