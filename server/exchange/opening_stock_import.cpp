/*
 * Checks the rows of an opening-stock sheet, groups them by warehouse and has the document engine
 * save and approve one receipt per group. import_stock passes run_opening_import two callbacks:
 * the first turns rows into groups, the second receives groups and writes the receipts and the
 * audit row on the connection it is given. Row faults go into the shared report instead of being
 * thrown, so one pass covers the whole sheet. Quantities travel as ten-thousandths of a unit and
 * prices as cents.
 */
#include "exchange/opening_stock_import.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "core/request_context.h"
#include "documents/document_engine.h"
#include "exchange/opening_flow.h"
#include "exchange/opening_values.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vantri {

namespace {

struct StockOpeningGroup {
    std::int64_t warehouse_id = 0;
    std::vector<DocLineInput> lines;
};

struct ItemRecord {
    std::int64_t id = 0;
    int qty_decimals = 0;
};

// Live (enabled, not deleted) warehouses by code.
std::unordered_map<std::string, std::int64_t> load_warehouse_codes(sqlite3* conn) {
    std::unordered_map<std::string, std::int64_t> codes;
    Stmt st(conn, R"(SELECT id, code FROM warehouse WHERE is_deleted = 0 AND status = 1;)");
    while (st.step()) codes.emplace(st.column_text(1), st.column_int(0));
    return codes;
}

// Live items by code with the decimals their unit allows (0 without a unit row).
std::unordered_map<std::string, ItemRecord> load_item_codes(sqlite3* conn) {
    std::unordered_map<std::string, ItemRecord> codes;
    Stmt st(conn, R"(SELECT i.id, i.code, COALESCE(u.qty_decimals, 0) FROM item i LEFT JOIN unit u ON u.id = i.unit_id WHERE i.is_deleted = 0 AND i.status = 1;)");
    while (st.step()) codes.emplace(st.column_text(1), ItemRecord{st.column_int(0), static_cast<int>(st.column_int(2))});
    return codes;
}

// A quantity counts ten-thousandths, so a unit with d decimals allows only multiples of 10^(4-d).
// With 2 decimals the step is 100: 1.25 is 12500 and passes, 1.255 is 12550 and leaves 50. Four or
// more decimals give step 1, which admits every quantity; negative decimals count as 0.
bool fits_unit(std::int64_t qty, int decimals) {
    std::int64_t step = 1;
    for (int d = std::max(decimals, 0); d < 4; ++d) step *= 10;
    return qty % step == 0;
}

// The value the receipt brings into stock; none when it is beyond the money ceiling.
std::optional<std::int64_t> receipt_cents(std::int64_t qty, std::int64_t price_cents) {
    // Caught here so that one oversized amount becomes a fault of its row; let through, the
    // exception would end the check of the remaining rows.
    try {
        return line_amount_cents(qty, price_cents);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::vector<StockOpeningGroup> validate_stock_rows(sqlite3* conn, const SheetTable& sheet, const ColumnMap& columns,
                                                   OpeningReport& report) {
    const auto warehouses = load_warehouse_codes(conn);
    const auto items = load_item_codes(conn);
    std::unordered_map<std::string, int> seen;
    std::vector<StockOpeningGroup> groups;
    const auto fail = [&](const SheetRow& row, const char* column, std::string message) {
        report.errors.push_back({row.row, column, std::move(message)});
    };
    for (const SheetRow& sheet_row : sheet.rows) {
        const auto read = read_import_row(sheet_row, columns, opening_read_columns(OpeningKind::stock), report.errors);
        if (!read) continue;
        const SheetRow& row = *read;
        const std::string warehouse_code = columns.get(row, "仓库编码");
        const std::string item_code = columns.get(row, "商品编码");
        const std::string cost_text = columns.get(row, "成本单价（元）");
        const auto warehouse = warehouses.find(warehouse_code);
        if (warehouse == warehouses.end()) {
            fail(row, "仓库编码", "仓库不存在或已停用：" + warehouse_code);
            continue;
        }
        const auto item = items.find(item_code);
        if (item == items.end()) {
            fail(row, "商品编码", "商品不存在或已停用：" + item_code);
            continue;
        }
        const auto qty = parse_decimal(columns.get(row, "数量"), 4);
        if (!qty || *qty <= 0) {
            fail(row, "数量", "应为大于 0 的数量，最多 4 位小数");
            continue;
        }
        if (!fits_unit(*qty, item->second.qty_decimals)) {
            fail(row, "数量", "数量精度超出该商品计量单位的小数位");
            continue;
        }
        // Tested before parsing, which refuses empty text too but would lead to the message about
        // the format.
        if (cost_text.empty()) {
            fail(row, "成本单价（元）", "成本单价必填，不能用 0 代替");
            continue;
        }
        std::int64_t cost = 0;
        // parse_opening_amount accepts a sign, so negative costs have to be refused here.
        if (!parse_opening_amount(cost_text, cost) || cost < 0) {
            fail(row, "成本单价（元）", "应为不小于 0 的金额，最多两位小数");
            continue;
        }
        const auto amount = receipt_cents(*qty, cost);
        // The unit cost is checked apart from the amount, because a quantity below 1 can bring the
        // product of an excessive cost back into range.
        if (!amount || !money_in_range(cost)) {
            fail(row, "成本单价（元）", "金额超出范围");
            continue;
        }
        // A cost of 0 passes the sign check and is stopped here, as is a tiny quantity whose
        // amount comes to 0 cents.
        if (*amount == 0) {
            fail(row, "成本单价（元）", "入库金额为 0，无法计入库存成本");
            continue;
        }
        // Reached only by rows that passed the checks above, so a refused row does not make a
        // later, correct row for the same pair a duplicate. try_emplace keeps the first entry: if
        // rows 3, 5 and 8 share a pair, 5 and 8 are reported, both naming row 3.
        const auto [first, fresh] = seen.try_emplace(std::to_string(warehouse->second) + ":" + item_code, row.row);
        if (!fresh) {
            fail(row, "商品编码", "同一仓库同一商品与第 " + std::to_string(first->second) + " 行重复");
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const StockOpeningGroup& g) { return g.warehouse_id == warehouse->second; });
        // insert may move the vector's elements, so the iterator it returns replaces the old one.
        if (group == groups.end()) group = groups.insert(groups.end(), StockOpeningGroup{warehouse->second, {}});
        DocLineInput line;
        line.item_id = item->second.id;
        line.qty = *qty;
        line.price_cents = cost;
        line.tax_rate_bp = 0;  // a cost price: the stock is worth what it says, whatever the item's rate
        group->lines.push_back(line);
    }
    return groups;
}

}  // namespace

OpeningReport import_stock(Db& db, const SheetTable& sheet, const ColumnMap& columns, std::string_view file_name,
                           const std::filesystem::path& backups_dir) {
    const DocumentEngine engine(db, "warn");
    return run_opening_import(
        db, OpeningKind::stock, file_name, backups_dir,
        [&](sqlite3* conn, OpeningReport& report) { return validate_stock_rows(conn, sheet, columns, report); },
        [&engine](sqlite3* conn, const std::vector<StockOpeningGroup>& groups, OpeningReport& report,
                  const std::string& audit_name) {
            // Read once, so all receipts of the import carry the same date even when midnight
            // passes between them.
            const std::string today = current_stamp().at.substr(0, 10);
            for (const StockOpeningGroup& group : groups) {
                DocInput doc;
                doc.doc_type = "OTH_IN";
                doc.warehouse_id = group.warehouse_id;
                doc.doc_date = today;
                doc.partner = "期初导入";
                doc.biz_category = "OPENING";
                doc.lines = group.lines;
                report.doc_nos.push_back(engine.save_and_approve_in(conn, doc, false).doc_no);
                // Counts sheet rows, not receipts: 5 lines over 2 warehouses give inserted 5 and
                // two doc_nos.
                report.inserted += static_cast<int>(group.lines.size());
            }
            audit(conn, "import", "opening_stock", 0, audit_name,
                  "库存期初导入 " + std::to_string(report.inserted) + " 行，生成 " +
                      std::to_string(report.doc_nos.size()) + " 张期初入库单");
        });
}

}  // namespace vantri
