// The header of an import sheet matched against the captions one import accepts: columns
// are found by caption, not by position, so users may reorder them and leave optional ones
// out, but add nothing else. build_column_map raises AppError "IMPORT_INVALID" at the first
// problem (a column without a caption, a caption not accepted, one given twice, a required
// one missing), before any row is read. Pure functions.
#pragma once

#include "exchange/xlsx_reader.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// The blanks an import cell is trimmed of: space, tab, LF, CR.
inline constexpr std::string_view kCellBlanks = " \t\n\r";

class ColumnMap {
public:
    // The row's cell under the caption, without blanks (space, tab, LF, CR) around it;
    // empty when the caption is not in the header or the row ends before its column.
    std::string get(const SheetRow& row, std::string_view caption) const;
    // The same cell as the row holds it, blanks included.
    std::string_view cell(const SheetRow& row, std::string_view caption) const;

    bool has(std::string_view caption) const { return columns_.find(caption) != columns_.end(); }

    // The 0-based column of the caption, or none.
    std::optional<std::size_t> column_of(std::string_view caption) const;
    // The caption of the column; empty when no caption maps to it.
    std::string_view caption_at(std::size_t column) const;

private:
    friend ColumnMap build_column_map(const std::vector<std::string>& header,
                                      const std::vector<std::string>& accepted,
                                      const std::vector<std::string>& required);
    std::map<std::string, std::size_t, std::less<>> columns_;
};

// `header` as SheetTable gives it (trimmed, no trailing empty captions, extended to the
// longest data row). Walks it from column A: an empty caption is "表头第 <letters> 列没有
// 列名"; one not accepted "表头「x」不是可导入的列；可用列：" and the accepted captions
// joined by "、"; a repeat "表头「x」重复出现"; then the first required caption missing
// "缺少必填列「x」".
ColumnMap build_column_map(const std::vector<std::string>& header, const std::vector<std::string>& accepted,
                           const std::vector<std::string>& required);

}  // namespace vantri
