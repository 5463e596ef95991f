// The read-only duplicate-partner preview: customers and suppliers that may describe the
// same counterparty (same tax number, same name and phone, or the same name only), with
// the open receivables and payables hanging on each, the ledger keys that no record owns
// attached by name, and the names under which the ledger carries several partner keys.
// partner_merge_preview reads everything in one Db::read transaction and writes nothing;
// database failures pass through as the DB_ errors. The report owns all it holds.
// A ledger key that carries rows under several names counts all of its rows and is shown
// under the name of its newest row (highest id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

// Match kinds of a candidate group.
inline constexpr int kMatchTaxNo = 0;      // "税号相同"
inline constexpr int kMatchNamePhone = 1;  // "名称+电话相同"
inline constexpr int kMatchNameOnly = 2;   // "仅名称相同"

// Sides of a row.
inline constexpr int kSideCustomer = 0;    // customer record or "C:" key
inline constexpr int kSideSupplier = 1;    // supplier record or "S:" key
inline constexpr int kSideUnarchived = 2;  // any other key ("T:" …)
inline constexpr int kSidePartner = 3;     // "P:" key

struct PartnerPreviewRow {
    int side = kSideCustomer;
    std::string code;
    std::string name;
    std::string tax_no;
    std::string phone;
    std::int64_t ar_open_cents = 0;
    std::int64_t ap_open_cents = 0;
    std::int64_t ar_docs = 0;
    std::int64_t ap_docs = 0;
    std::int64_t opening_rows = 0;  // ledger rows without a document
    std::string partner_key;
    std::string origin;
};

struct PartnerPreviewGroup {
    int match = kMatchTaxNo;
    std::string match_value;
    bool keys_conflict = false;
    std::vector<PartnerPreviewRow> rows;
};

struct PartnerMultiKeyUnit {
    std::string name;
    std::vector<PartnerPreviewRow> keys;
};

struct PartnerPreviewReport {
    std::int64_t customer_total = 0;
    std::int64_t supplier_total = 0;
    std::int64_t ledger_key_total = 0;
    std::int64_t high = 0;
    std::int64_t medium = 0;
    std::int64_t name_only = 0;
    std::int64_t group_records = 0;  // master records in groups (ledger rows not counted)
    std::vector<PartnerPreviewGroup> candidates;
    std::vector<PartnerMultiKeyUnit> multi_key;
};

PartnerPreviewReport partner_merge_preview(const Db& db);

// Full-width forms to ASCII, ideographic space, tab, LF and CR to a space, ASCII letters
// upper-cased, spaces trimmed and collapsed. Bytes that cannot start a UTF-8 character
// are dropped; a character cut off by the end of the text ends it.
std::string normalize_name(std::string_view text);
// normalize_name without spaces, "(", ")", "+" and "-", and without a leading "86" when
// more than 11 bytes remain.
std::string normalize_phone(std::string_view text);
// normalize_name without spaces and "-".
std::string normalize_tax_no(std::string_view text);
int side_of_partner_key(std::string_view key);

}  // namespace vantri
