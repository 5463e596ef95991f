// Codes and barcodes that an import row wants and another record holds. The row checks
// report them as problems of the row; the write looks again on its own connection, since
// another user may take a code or a barcode after the checks, and refuses the whole file
// in the same words, naming the row: DUPLICATE_CODE or DUPLICATE_BARCODE "第 N 行：" and
// the problem. The write's lookups run inside the import's write transaction.
#pragma once

#include "masterdata/master_io.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

// The problem of a code held by a record: "编码已被已删除的档案占用，请改用其它编码" when
// that record is deleted, else caption + "已存在: " + code.
std::string code_held_problem(bool holder_deleted, std::string_view caption, std::string_view code);

// "条码已被商品 " + owner code + " 占用：" + barcode.
std::string barcode_held_problem(std::string_view owner_code, std::string_view barcode);

// What a row relied on that another user changed after the checks (a unit or category
// its cells named, the merged group whose limit it writes): AppError "IMPORT_CHANGED"
// "第 N 行：" and the problem.
[[noreturn]] void refuse_changed_row(int row, const std::string& problem);

// Before a new row is inserted: DUPLICATE_CODE when a record of the kind, deleted or not,
// holds the code now.
void refuse_held_code(sqlite3* conn, MasterKind kind, int row, std::string_view caption, const std::string& code);

// Before a row's barcodes are written: DUPLICATE_BARCODE for the first of them that an
// item other than item_id (0 for a new item) holds now.
void refuse_held_barcodes(sqlite3* conn, std::int64_t item_id, int row, const std::vector<std::string>& barcodes);

}  // namespace vantri
