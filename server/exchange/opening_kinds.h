// The four kinds of opening balance a new shop loads once each from a spreadsheet, and
// what each kind is called: its key in paths, backup tags and the status answer, its
// label, the captions of its sheet (the accepted columns and the template's header, in
// template order) and the captions it requires. Pure functions.
#pragma once

#include "exchange/import_cells.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

enum class OpeningKind { stock = 0, receivable = 1, payable = 2, fund = 3 };

inline constexpr OpeningKind kOpeningKinds[] = {OpeningKind::stock, OpeningKind::receivable, OpeningKind::payable,
                                                OpeningKind::fund};

// "stock", "receivable", "payable", "fund"; any other value "stock".
std::string_view opening_kind_key(OpeningKind kind);
// "库存期初", "应收期初", "应付期初", "资金账户期初"; any other value "期初".
std::string_view opening_kind_label(OpeningKind kind);
// The kind whose key is `key` exactly; none for any other text.
std::optional<OpeningKind> opening_kind_of(std::string_view key);

const std::vector<std::string>& opening_columns(OpeningKind kind);
const std::vector<std::string>& required_opening_columns(OpeningKind kind);

// The code columns (texts within the code limit) and the date columns of the kind's sheet;
// the amounts and quantities are values.
std::span<const ImportColumn> opening_read_columns(OpeningKind kind);

}  // namespace vantri
