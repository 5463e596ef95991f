/*
 * Reads a row in two passes: error cells first, then the substitutions and length limits on a
 * copy. Each pass finishes before the row is given up, so one call can report several problems,
 * but length problems appear only for rows free of error cells.
 */
#include "exchange/import_cells.h"

#include "exchange/xml_scan.h"
#include "export/xlsx_writer.h"
#include "masterdata/text_limits.h"

namespace vantri {

std::optional<SheetRow> read_import_row(const SheetRow& row, const ColumnMap& columns,
                                        std::span<const ImportColumn> uses, std::vector<ImportError>& errors) {
    bool usable = true;
    for (const CellNote& note : row.notes) {
        if (!note.error) continue;
        errors.push_back({row.row, std::string(columns.caption_at(note.column)),
                          "单元格 " + column_letters(note.column + 1) + std::to_string(row.row) + " 是公式错误 " +
                              std::string(trim_blank(row.cells[note.column]))});
        usable = false;
    }
    if (!usable) return std::nullopt;
    // Changes go to this copy; the caller's row keeps its stored cells.
    SheetRow read = row;
    for (const ImportColumn& column : uses) {
        const std::optional<std::size_t> at = columns.column_of(column.caption);
        // An optional column left out, or a row ending early, is no problem here.
        if (!at || *at >= read.cells.size()) continue;
        std::string& cell = read.cells[*at];
        if (const CellNote* note = row.note(*at)) {
            const std::string& reading = column.use == CellUse::text ? note->shown : note->day;
            if (!reading.empty()) cell = reading;
        }
        if (column.field.empty()) continue;
        const std::size_t limit = text_limit(column.field).max_chars;
        // Measured after the substitution: 34 shown as "0034" counts four characters. Surrounding
        // blanks don't count, yet stay in the cell.
        if (!within_text_limit(trim_blank(cell), limit)) {
            errors.push_back({row.row, std::string(column.caption), over_limit_message(limit)});
            usable = false;
        }
    }
    if (!usable) return std::nullopt;
    return read;
}

}  // namespace vantri
