/*
 * Words the conflicts of an import row with records already held, and raises them. The two
 * *_problem functions only return text, so a check can collect it; the refuse functions throw the
 * same text through refuse_row, which puts the row number in front. Lookups use the connection
 * passed in, so they see what its transaction sees.
 */
#include "exchange/import_holders.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/master_store.h"

#include <optional>

namespace vantri {

namespace {

[[noreturn]] void refuse_row(const char* code, int row, const std::string& problem) {
    throw AppError(code, "第 " + std::to_string(row) + " 行：" + problem);
}

}  // namespace

void refuse_changed_row(int row, const std::string& problem) { refuse_row("IMPORT_CHANGED", row, problem); }

std::string code_held_problem(bool holder_deleted, std::string_view caption, std::string_view code) {
    if (holder_deleted) return "编码已被已删除的档案占用，请改用其它编码";
    return already_exists_message(caption, code);
}

std::string barcode_held_problem(std::string_view owner_code, std::string_view barcode) {
    return "条码已被商品 " + std::string(owner_code) + " 占用：" + std::string(barcode);
}

void refuse_held_code(sqlite3* conn, MasterKind kind, int row, std::string_view caption, const std::string& code) {
    // Any kind other than supplier or customer is looked up in item, so a new kind needs its own
    // branch. The query doesn't filter on is_deleted, because deleted records hold their codes
    // too.
    Stmt st(conn, kind == MasterKind::supplier   ? R"sql(SELECT is_deleted FROM supplier WHERE code = ?;)sql"
                  : kind == MasterKind::customer ? R"sql(SELECT is_deleted FROM customer WHERE code = ?;)sql"
                                                 : R"sql(SELECT is_deleted FROM item WHERE code = ?;)sql");
    st.bind_text(1, code);
    if (st.step()) refuse_row("DUPLICATE_CODE", row, code_held_problem(st.column_int(0) != 0, caption, code));
}

void refuse_held_barcodes(sqlite3* conn, std::int64_t item_id, int row, const std::vector<std::string>& barcodes) {
    for (const std::string& barcode : barcodes) {
        // List order decides which conflict is named; an empty list passes.
        if (const std::optional<std::string> owner = barcode_holder(conn, item_id, barcode)) {
            refuse_row("DUPLICATE_BARCODE", row, barcode_held_problem(*owner, barcode));
        }
    }
}

}  // namespace vantri
