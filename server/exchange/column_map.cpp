/*
 * Turns a header row into a caption-to-index map once, then finds cells through it. Building
 * throws at a bad header, while lookups answer a missing caption with an empty value, so callers
 * need no error handling per cell.
 */
#include "exchange/column_map.h"

#include "core/app_error.h"
#include "core/text/ascii_text.h"
#include "export/xlsx_writer.h"

#include <unordered_set>

namespace vantri {

namespace {

[[noreturn]] void refuse(std::string message) { throw AppError("IMPORT_INVALID", std::move(message)); }

std::string joined(const std::vector<std::string>& captions) {
    std::string text;
    for (const std::string& caption : captions) {
        if (!text.empty()) text += "、";
        text += caption;
    }
    return text;
}

}  // namespace

std::string ColumnMap::get(const SheetRow& row, std::string_view caption) const {
    return std::string(trim(cell(row, caption), kCellBlanks));
}

// The view points into the row's own string, so the row must outlive it. An empty result does not
// tell an absent column from a blank cell; has() does.
std::string_view ColumnMap::cell(const SheetRow& row, std::string_view caption) const {
    const auto found = columns_.find(caption);
    if (found == columns_.end() || found->second >= row.cells.size()) return {};
    return row.cells[found->second];
}

std::optional<std::size_t> ColumnMap::column_of(std::string_view caption) const {
    const auto found = columns_.find(caption);
    if (found == columns_.end()) return std::nullopt;
    return found->second;
}

std::string_view ColumnMap::caption_at(std::size_t column) const {
    // The map is keyed by caption, hence the scan; an index is stored under one caption at most,
    // so the first match is the only one.
    for (const auto& [caption, at] : columns_) {
        if (at == column) return caption;
    }
    return {};
}

ColumnMap build_column_map(const std::vector<std::string>& header, const std::vector<std::string>& accepted,
                           const std::vector<std::string>& required) {
    const std::unordered_set<std::string_view> acceptable(accepted.begin(), accepted.end());
    ColumnMap map;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& caption = header[i];
        // Indexes count from 0 and column letters from 1, so i = 0 is named A.
        if (caption.empty()) refuse("表头第 " + column_letters(i + 1) + " 列没有列名");
        if (!acceptable.contains(caption)) {
            refuse("表头「" + caption + "」不是可导入的列；可用列：" + joined(accepted));
        }
        // emplace keeps the first entry and reports false for a repeat.
        if (!map.columns_.emplace(caption, i).second) refuse("表头「" + caption + "」重复出现");
    }
    for (const std::string& caption : required) {
        if (!map.has(caption)) refuse("缺少必填列「" + caption + "」");
    }
    return map;
}

}  // namespace vantri
