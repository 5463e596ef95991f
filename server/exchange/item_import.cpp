#include "exchange/item_import.h"

#include "core/text/ascii_text.h"
#include "exchange/column_map.h"
#include "exchange/import_holders.h"
#include "exchange/import_rows.h"
#include "exchange/master_columns.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/master_dao.h"
#include "masterdata/text_limits.h"

#include <unordered_map>
#include <unordered_set>

namespace vantri {

namespace {

using namespace caption;

// Barcode to the code of the item holding it: its list, or its barcode field when it has
// no list; the first owner in code order keeps a barcode two items claim.
std::unordered_map<std::string_view, std::string_view> barcode_owners(const std::vector<ItemRecord>& items) {
    std::unordered_map<std::string_view, std::string_view> owners;
    for (const ItemRecord& item : items) {
        if (!item.barcodes.empty()) {
            for (const std::string& barcode : item.barcodes) owners.try_emplace(barcode, item.code);
        } else if (!item.barcode.empty()) {
            owners.try_emplace(item.barcode, item.code);
        }
    }
    return owners;
}

class BarcodeCheck {
public:
    explicit BarcodeCheck(const std::vector<ItemRecord>& items) : owners_(barcode_owners(items)) {}

    // The cell split at "|", pieces trimmed, empty ones skipped; nothing when a piece has a
    // problem or none is left.
    std::optional<std::vector<std::string>> read(int row, const std::string& code, std::string_view cell,
                                                 ImportReport& report) {
        std::vector<std::string> list;
        std::unordered_set<std::string> in_cell;
        bool failed = false;
        std::size_t start = 0;
        while (start <= cell.size()) {
            std::size_t end = cell.find('|', start);
            if (end == std::string_view::npos) end = cell.size();
            const std::string barcode(trim(cell.substr(start, end - start), kCellBlanks));
            start = end + 1;
            if (barcode.empty()) continue;
            if (const TextLimit limit = text_limit("barcode"); !within_text_limit(barcode, limit.max_chars)) {
                report.add_error(row, kBarcode, "每个条码" + over_limit_message(limit.max_chars));
                failed = true;
                continue;
            }
            if (!in_cell.insert(barcode).second) {
                report.add_error(row, kBarcode, "同一行条码重复：" + barcode);
                failed = true;
                continue;
            }
            if (const auto owner = owners_.find(barcode); owner != owners_.end() && owner->second != code) {
                report.add_error(row, kBarcode, barcode_held_problem(owner->second, barcode));
                failed = true;
                continue;
            }
            const auto [first, fresh] = seen_.try_emplace(barcode, row);
            if (!fresh) {
                report.add_error(row, kBarcode, "与第 " + std::to_string(first->second) + " 行重复：" + barcode);
                failed = true;
                continue;
            }
            list.push_back(barcode);
        }
        if (failed || list.empty()) return std::nullopt;
        return list;
    }

private:
    std::unordered_map<std::string_view, std::string_view> owners_;
    std::unordered_map<std::string, int> seen_;
};

// A unit or category that a row's cell named, resolved again when the row is written:
// deleted, renamed, moved or given a namesake since the checks, it refuses the file.
// Answers what it resolves to now (a unit's name as it is now).
Resolved resolve_again(int row, Resolved now, std::int64_t checked_id, std::string_view caption,
                       const std::string& cell) {
    if (!now.message.empty()) refuse_changed_row(row, now.message);
    if (now.id != checked_id) {
        refuse_changed_row(row, std::string(caption) + "「" + cell + "」在导入检查之后已被修改，请重新导入");
    }
    return now;
}

// The cells of an item row: name, spec, unit id and name, category, tax rate, status. The
// barcode field follows the list, which write_item_barcodes writes.
constexpr const char* kItemUpdateSql =
    R"sql(UPDATE item SET name = COALESCE(?1, name), spec = COALESCE(?2, spec), unit_id = COALESCE(?3, unit_id),
                      unit = COALESCE(?4, unit), category_id = COALESCE(?5, category_id),
                      tax_rate_bp = COALESCE(?6, tax_rate_bp), status = COALESCE(?7, status),
                      updated_at = ?8, updated_by = ?9
          WHERE id = ?10 AND code = ?11 AND is_deleted = 0;)sql";

}  // namespace

std::vector<ItemImportRow> validate_item_rows(const SheetTable& sheet, const ColumnMap& columns,
                                              const std::vector<ItemRecord>& items, const UnitIndex& units,
                                              const CategoryIndex& categories, ImportReport& report) {
    CodeMatcher<ItemRecord> codes(items);
    BarcodeCheck barcodes(items);
    std::vector<ItemImportRow> rows;
    rows.reserve(sheet.rows.size());
    for (const SheetRow& sheet_row : sheet.rows) {
        const std::optional<SheetRow> read =
            read_import_row(sheet_row, columns, master_text_columns(MasterKind::item), report.errors);
        if (!read) continue;
        const SheetRow& cells = *read;
        ItemImportRow r;
        r.row = cells.row;
        r.code = codes.code_of(columns.cell(cells, kItemCode));
        r.match = codes.match(r.row, r.code, kItemCode, report);

        // Each cell against what the export writes for the matched item: one that shows it
        // changes nothing, even where it would not resolve again (a unit renamed or deleted
        // in the past, two units of one name, a unit stored with blanks around its name, a
        // category name or a barcode that holds the separator).
        const ItemRecord* m = r.match;
        const auto change = [&](std::string_view caption, const std::string& exported) {
            return cell_change(columns, cells, caption, m ? &exported : nullptr);
        };
        const std::string none;
        r.name = change(kItemName, m ? m->name : none);
        if (!r.name && !m) {
            report.add_error(r.row, kItemName, "新增商品时不能为空");
        }
        r.spec = change(kSpec, m ? m->spec : none);

        if (std::optional<std::string> unit = change(kUnit, m ? m->unit : none)) {
            Resolved resolved = units.resolve(*unit);
            if (!resolved.message.empty()) {
                report.add_error(r.row, kUnit, std::move(resolved.message));
            } else if (!m || resolved.id != m->unit_id || resolved.name != m->unit) {
                r.unit_id = resolved.id;
                r.unit_text = std::move(*unit);
            }
        } else if (!m) {
            report.add_error(r.row, kUnit, "新增商品时不能为空");
        }

        r.status = read_status_cell(r.row, kEnabled, columns, cells, m ? std::optional(m->status) : std::nullopt,
                                    report);

        const std::string stored_path = m ? categories.path_of(m->category_id) : none;
        if (std::optional<std::string> path = change(kCategoryPath, stored_path)) {
            Resolved resolved = categories.resolve(*path);
            if (!resolved.message.empty()) {
                report.add_error(r.row, kCategoryPath, std::move(resolved.message));
            } else if (!m || resolved.id != m->category_id) {
                r.category_id = resolved.id;
                r.category_text = std::move(*path);
            }
        }

        const std::string stored_barcodes = m ? joined_barcodes(*m) : none;
        if (const std::optional<std::string> cell = change(kBarcode, stored_barcodes)) {
            r.barcodes = barcodes.read(r.row, r.code, *cell, report);
            if (m && r.barcodes && *r.barcodes == listed_barcodes(*m)) r.barcodes.reset();
        }

        if (const std::optional<std::string> rate =
                change(kTaxRate, m ? format_hundredths(m->tax_rate_bp) : none)) {
            std::int64_t bp = 0;
            if (m && cell_shows_amount(columns, cells, kTaxRate, m->tax_rate_bp)) {
                // The stored rate, written another way.
            } else if (parse_two_decimals(*rate, 100, bp) && bp <= 10000) {
                if (!m || bp != m->tax_rate_bp) r.tax_rate_bp = bp;
            } else {
                report.add_error(r.row, kTaxRate, "应为 0–100 的百分数，最多两位小数");
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void write_item_rows(sqlite3* conn, const std::vector<ItemImportRow>& rows, ImportReport& report) {
    const UnitIndex units = build_unit_index(conn);
    const CategoryIndex categories = build_category_index(conn);
    for (const ItemImportRow& r : rows) {
        if (r.match && !r.name && !r.spec && !r.unit_id && !r.category_id && !r.barcodes && !r.tax_rate_bp &&
            !r.status) {
            continue;
        }
        std::optional<std::string> unit;
        if (r.unit_id) unit = resolve_again(r.row, units.resolve(r.unit_text), *r.unit_id, kUnit, r.unit_text).name;
        if (r.category_id) {
            resolve_again(r.row, categories.resolve(r.category_text), *r.category_id, kCategoryPath, r.category_text);
        }
        std::int64_t id = 0;
        if (!r.match) refuse_held_code(conn, MasterKind::item, r.row, kItemCode, r.code);
        if (r.barcodes) refuse_held_barcodes(conn, r.match ? r.match->id : 0, r.row, *r.barcodes);
        if (const ItemRecord* m = r.match) {
            update_given_cells(conn, kItemUpdateSql, m->id, r.code, r.name, r.spec, r.unit_id, unit, r.category_id,
                               r.tax_rate_bp, r.status);
            id = m->id;
            ++report.updated;
        } else {
            gen::ItemRow item;
            item.code = r.code;
            if (r.name) item.name = *r.name;
            if (r.spec) item.spec = *r.spec;
            if (r.unit_id) {
                item.unit_id = *r.unit_id;
                item.unit = *unit;
            }
            if (r.category_id) item.category_id = *r.category_id;
            if (r.tax_rate_bp) item.tax_rate_bp = *r.tax_rate_bp;
            if (r.status) item.status = *r.status;
            if (r.barcodes) item.barcode = r.barcodes->front();
            MasterDao<gen::kItemTable>::insert(conn, item);
            id = item.id;
            ++report.inserted;
        }
        if (r.barcodes) write_item_barcodes(conn, id, *r.barcodes);
    }
}

}  // namespace vantri
