// An item's barcodes: any number of them, stored as item_barcode rows in list order, the
// first one primary and mirrored into item.barcode. A barcode text belongs to at most one
// item, live or soft-deleted, whether it stands in item_barcode or in item.barcode, and
// barcodes compare as exact bytes.
// write_item_barcodes, barcode_holder, ensure_barcode_free, shown_item_barcodes and
// settle_item_barcodes run on the connection of the caller's transaction (the import and
// the item service call them there); item_barcodes and replace_item_barcodes open their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct ItemBarcodeRow {
    std::string barcode;
    bool is_primary = false;
};

// Trims space, tab, CR and LF at both ends (no other character counts as blank), drops
// entries left empty, keeps the order; INVALID_INPUT "条码重复：X" for a repeat and
// "条码不能超过 64 个字符" for one longer than a barcode may be.
std::vector<std::string> normalize_barcodes(const std::vector<std::string>& barcodes);

// The code of an item other than item_id that holds the barcode in its list or as its
// item.barcode, deleted items included; none when the barcode is free for item_id.
std::optional<std::string> barcode_holder(sqlite3* conn, std::int64_t item_id, std::string_view barcode);

// DUPLICATE_BARCODE "条码已被商品占用：X（code）" when barcode_holder finds an item.
void ensure_barcode_free(sqlite3* conn, std::int64_t item_id, std::string_view barcode);

// Replaces the item's list with the normalised one and mirrors its first entry (or "")
// into item.barcode; the item's stamps stay. NOT_FOUND "商品不存在" for an id without an
// item row (deleted items are found). Checks everything before it writes; no audit row.
void write_item_barcodes(sqlite3* conn, std::int64_t item_id, const std::vector<std::string>& barcodes);

// The item's stored barcodes, primary first, then in list order; empty for an unknown id.
std::vector<ItemBarcodeRow> item_barcodes(const Db& db, std::int64_t item_id);

// The list the item shows, on the caller's connection: its item_barcode rows in list order,
// or, for an item without rows (stored before they existed), its item.barcode alone when
// that is not empty.
std::vector<std::string> shown_item_barcodes(sqlite3* conn, std::int64_t item_id);

// The list a save of the item writes, on the caller's write connection, given the list it
// sends and the list its form showed when it was opened (both compared as normalised):
// none when the user left the list as shown, or when the stored list already is the one
// sent (a repeated save), so the stored list stays whatever another user or an import
// made of it meanwhile; the normalised sent list when the stored list still is the one
// shown. When the user changed the list and the stored one is no longer the one shown,
// VERSION_CONFLICT "「<code>」的条码在表单打开后已被修改，请重新打开该记录后再保存".
// INVALID_INPUT for a sent list that normalize_barcodes refuses.
std::optional<std::vector<std::string>> settle_item_barcodes(sqlite3* conn, std::int64_t item_id,
                                                             const std::vector<std::string>& sent,
                                                             const std::vector<std::string>& shown);

// write_item_barcodes in one write transaction, with one audit row: "update", entity
// "item", the item's id and code, detail {"barcodes":[...]} (the normalised list). With
// `shown`, the list the sender's form showed, the list is settled first
// (settle_item_barcodes); left as shown, nothing is written.
void replace_item_barcodes(Db& db, std::int64_t item_id, const std::vector<std::string>& barcodes,
                           const std::optional<std::vector<std::string>>& shown = std::nullopt);

}  // namespace vantri
