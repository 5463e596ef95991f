/*
 * Keeps an item's barcode list in two places at once, the item_barcode rows and the item's own
 * column, and finds which item holds a barcode. A write normalises the list, checks each entry
 * against the stored rows, then replaces the rows and the column. A form's save is first settled
 * against the list it showed, which may end in no write at all. The functions given a connection
 * rely on the caller's transaction to keep their checks and writes together.
 */
#include "masterdata/item_barcodes.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/text/ascii_text.h"
#include "core/text/time_text.h"
#include "masterdata/entry_rules.h"
#include "masterdata/text_limits.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace vantri {

namespace {

// Space, tab, CR and LF only.
constexpr std::string_view kBarcodeBlanks = " \t\r\n";

[[noreturn]] void barcode_taken(std::string_view barcode, const std::string& holder_code) {
    throw AppError("DUPLICATE_BARCODE",
                   "条码已被商品占用：" + std::string(barcode) + "（" + holder_code + "）");
}

// The barcode's entry rules (entry_rules.h), unless the item holds it already.
void require_entry_barcode(sqlite3* conn, std::int64_t item_id, const std::string& barcode) {
    std::string problem = entry_problem("barcode", barcode);
    if (problem.empty()) return;
    // The old value is looked for in the rows and in the item's column, because an item may have a
    // barcode in the column alone. This must run before the item's rows are deleted, or a barcode
    // it already had would be refused.
    Stmt st(conn, R"sql(SELECT 1 FROM item_barcode WHERE item_id = ? AND barcode = ?
                        UNION ALL SELECT 1 FROM item WHERE id = ? AND barcode = ? LIMIT 1;)sql");
    st.bind_int(1, item_id).bind_text(2, barcode).bind_int(3, item_id).bind_text(4, barcode);
    if (!st.step()) throw AppError("INVALID_INPUT", std::move(problem));
}

// The write itself; returns the item's code and the list as stored.
struct BarcodeWrite {
    // Read before the write, so that the audit row can name the item without another query.
    std::string item_code;
    std::vector<std::string> barcodes;
};

BarcodeWrite apply_item_barcodes(sqlite3* conn, std::int64_t item_id,
                                 const std::vector<std::string>& barcodes) {
    BarcodeWrite written;
    {
        Stmt st(conn, R"sql(SELECT code FROM item WHERE id = ?;)sql");
        st.bind_int(1, item_id);
        if (!st.step()) throw AppError("NOT_FOUND", "商品不存在");
        written.item_code = st.column_text(0);
    }
    // From here to the end of the loop nothing is written, so a refused entry leaves the old list
    // standing. The checks also need the old rows, which the DELETE below removes.
    written.barcodes = normalize_barcodes(barcodes);
    for (const std::string& barcode : written.barcodes) {
        require_entry_barcode(conn, item_id, barcode);
        ensure_barcode_free(conn, item_id, barcode);
    }

    Stmt(conn, R"sql(DELETE FROM item_barcode WHERE item_id = ?;)sql").bind_int(1, item_id).run();
    const std::string created_at = now_text();
    // The rows have no position column: readers sort by is_primary and then id, so the inserts run
    // in list order and count on generate_id giving rising ids. For the list A, B, C, A gets
    // is_primary 1 and the others 0.
    for (std::size_t i = 0; i < written.barcodes.size(); ++i) {
        Stmt(conn, R"sql(INSERT INTO item_barcode (id, item_id, barcode, is_primary, created_at)
                         VALUES (?, ?, ?, ?, ?);)sql")
            .bind_int(1, generate_id())
            .bind_int(2, item_id)
            .bind_text(3, written.barcodes[i])
            .bind_int(4, i == 0 ? 1 : 0)
            .bind_text(5, created_at)
            .run();
    }
    // An empty list clears the column too; otherwise shown_item_barcodes would fall back to it and
    // bring a removed barcode back.
    Stmt(conn, R"sql(UPDATE item SET barcode = ? WHERE id = ?;)sql")
        .bind_text(1, written.barcodes.empty() ? std::string_view("") : written.barcodes.front())
        .bind_int(2, item_id)
        .run();
    return written;
}

// The list as normalize_barcodes makes it, without refusing anything: what a list the
// server gave is compared as.
std::vector<std::string> comparable_barcodes(const std::vector<std::string>& barcodes) {
    // Repeats and overlong entries stay in, so old stored data can be compared without an error.
    // Entries " A" and "" become just A.
    std::vector<std::string> result;
    for (const std::string& entry : barcodes) {
        const std::string_view trimmed = trim(entry, kBarcodeBlanks);
        if (!trimmed.empty()) result.emplace_back(trimmed);
    }
    return result;
}

}  // namespace

std::vector<std::string> normalize_barcodes(const std::vector<std::string>& barcodes) {
    std::vector<std::string> result;
    // The views point into the caller's strings, not into result, so they stay valid while result
    // grows.
    std::unordered_set<std::string_view> seen;
    result.reserve(barcodes.size());
    for (const std::string& entry : barcodes) {
        const std::string_view trimmed = trim(entry, kBarcodeBlanks);
        if (trimmed.empty()) continue;
        // The length is measured after trimming, so surrounding blanks do not count towards the
        // limit.
        require_within_text_limit(trimmed, "barcode");
        // Repeats are found after trimming too: "A" and " A" are the same barcode and refuse the
        // whole list.
        if (!seen.insert(trimmed).second) {
            throw AppError("INVALID_INPUT", "条码重复：" + std::string(trimmed));
        }
        result.emplace_back(trimmed);
    }
    return result;
}

std::optional<std::string> barcode_holder(sqlite3* conn, std::int64_t item_id, std::string_view barcode) {
    {
        // The join does not filter on is_deleted, so a soft-deleted item keeps its barcodes
        // reserved. Leaving out item_id lets an item save its own barcodes again.
        Stmt st(conn, R"sql(SELECT i.code FROM item_barcode b JOIN item i ON i.id = b.item_id
                            WHERE b.barcode = ? AND b.item_id <> ? LIMIT 1;)sql");
        st.bind_text(1, barcode).bind_int(2, item_id);
        if (st.step()) return st.column_text(0);
    }
    // "<> ''" lets the unique index on the non-empty barcodes serve the lookup.
    Stmt st(conn, R"sql(SELECT code FROM item WHERE barcode = ? AND barcode <> '' AND id <> ? LIMIT 1;)sql");
    st.bind_text(1, barcode).bind_int(2, item_id);
    if (st.step()) return st.column_text(0);
    return std::nullopt;
}

void ensure_barcode_free(sqlite3* conn, std::int64_t item_id, std::string_view barcode) {
    if (const std::optional<std::string> holder = barcode_holder(conn, item_id, barcode)) {
        barcode_taken(barcode, *holder);
    }
}

void write_item_barcodes(sqlite3* conn, std::int64_t item_id, const std::vector<std::string>& barcodes) {
    apply_item_barcodes(conn, item_id, barcodes);
}

std::vector<ItemBarcodeRow> item_barcodes(const Db& db, std::int64_t item_id) {
    std::vector<ItemBarcodeRow> rows;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, R"sql(SELECT barcode, is_primary FROM item_barcode WHERE item_id = ?
                            ORDER BY is_primary DESC, id;)sql");
        st.bind_int(1, item_id);
        while (st.step()) rows.push_back({st.column_text(0), st.column_int(1) != 0});
    });
    return rows;
}

std::vector<std::string> shown_item_barcodes(sqlite3* conn, std::int64_t item_id) {
    std::vector<std::string> list;
    {
        Stmt st(conn, R"sql(SELECT barcode FROM item_barcode WHERE item_id = ? ORDER BY is_primary DESC, id;)sql");
        st.bind_int(1, item_id);
        while (st.step()) list.push_back(st.column_text(0));
    }
    // The column counts only when there are no rows; with rows present it merely repeats the first
    // of them.
    if (list.empty()) {
        Stmt st(conn, R"sql(SELECT barcode FROM item WHERE id = ? AND barcode <> '';)sql");
        st.bind_int(1, item_id);
        if (st.step()) list.push_back(st.column_text(0));
    }
    // Stored text may carry blanks at its ends, so it is trimmed the way a sent list is; otherwise
    // an untouched list could look changed.
    return comparable_barcodes(list);
}

std::optional<std::vector<std::string>> settle_item_barcodes(sqlite3* conn, std::int64_t item_id,
                                                             const std::vector<std::string>& sent,
                                                             const std::vector<std::string>& shown) {
    // A sent list that cannot be normalised is refused even if the user did not touch it.
    std::vector<std::string> wanted = normalize_barcodes(sent);
    // The comparison includes order, so choosing another primary barcode is a change. With A, B
    // both shown and sent, a stored A, C stays as it is.
    if (wanted == comparable_barcodes(shown)) return std::nullopt;
    const std::vector<std::string> stored = shown_item_barcodes(conn, item_id);
    // This comes before the conflict test so that a repeated save succeeds: with A shown and A, B
    // sent, a stored A, B needs no write.
    if (stored == wanted) return std::nullopt;
    // With A shown and A, B sent, a stored A, C is a conflict, since writing would drop C.
    if (stored != comparable_barcodes(shown)) {
        Stmt st(conn, R"sql(SELECT code FROM item WHERE id = ?;)sql");
        st.bind_int(1, item_id);
        // Without an item the write that follows reports it missing.
        if (st.step()) {
            throw AppError("VERSION_CONFLICT",
                           "「" + st.column_text(0) + "」的条码在表单打开后已被修改，请重新打开该记录后再保存");
        }
    }
    return wanted;
}

void replace_item_barcodes(Db& db, std::int64_t item_id, const std::vector<std::string>& barcodes,
                           const std::optional<std::vector<std::string>>& shown) {
    db.write([&](sqlite3* conn) {
        // Without a shown list there is nothing to compare, and the list is written as sent.
        std::optional<std::vector<std::string>> settled = barcodes;
        if (shown) settled = settle_item_barcodes(conn, item_id, barcodes, *shown);
        // Returning here also skips the audit row, so the log gains no entry for a save that
        // changed nothing.
        if (!settled) return;
        const BarcodeWrite written = apply_item_barcodes(conn, item_id, *settled);
        const nlohmann::json detail = {{"barcodes", written.barcodes}};
        // Barcodes are kept as bytes and may not be valid UTF-8, on which the default dump throws
        // and the save would fail. Here the bad bytes are replaced, in the audit detail only.
        audit(conn, "update", "item", item_id, written.item_code,
              detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

}  // namespace vantri
