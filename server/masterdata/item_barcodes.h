// An item's barcodes: any number of them, stored as item_barcode rows in list order, the
// first one primary and mirrored into item.barcode. A barcode text belongs to at most one
// item, live or soft-deleted, whether it stands in item_barcode or in item.barcode, and
// barcodes compare as exact bytes.
// write_item_barcodes, barcode_holder and ensure_barcode_free run on the connection of the caller's write
// transaction (the import and the item service call them there); item_barcodes and
// replace_item_barcodes open their own transaction.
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

// write_item_barcodes in one write transaction, with one audit row: "update", entity
// "item", the item's id and code, detail {"barcodes":[...]} (the normalised list).
void replace_item_barcodes(Db& db, std::int64_t item_id, const std::vector<std::string>& barcodes);

}  // namespace vantri
