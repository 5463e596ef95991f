// How every report route answers: with "format" csv or xlsx the download of the table
// `table()` builds (a DownloadTable, or a StreamedTable that runs its query while the
// answer is written), else the JSON `json()` builds (a tree, or a text already written).
// Only the branch taken is built. Below it, the pieces the reports' prints share.
#pragma once

#include "core/money.h"
#include "http/route_helpers.h"
#include "reports/report_filter.h"
#include "reports/table_download.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace vantri {

template <typename Json, typename Table>
void answer_report(const httplib::Request& req, httplib::Response& res, Json json, Table table) {
    const bool csv = format_is_csv(req);
    if (csv || format_is_xlsx(req)) {
        send_table(res, csv, table());
    } else if constexpr (std::is_same_v<std::invoke_result_t<Json>, std::string>) {
        send_json_text(res, json());
    } else {
        send_json(res, json());
    }
}

// "；共 <count> 行，本次仅含前 <returned> 行" when a detail print holds fewer rows than
// match its filter, else "".
inline std::string truncation_note(std::size_t returned, std::int64_t count) {
    if (static_cast<std::int64_t>(returned) >= count) return {};
    return "；共 " + std::to_string(count) + " 行，本次仅含前 " + std::to_string(returned) + " 行";
}

// A report route's JSON of one row without the keys the print leaves out (ids, flags).
inline nlohmann::json without(nlohmann::json row, std::initializer_list<const char*> keys) {
    for (const char* key : keys) row.erase(key);
    return row;
}

// A detail print's totals: {"total_qty", "total_amount_text"}.
inline nlohmann::json qty_and_amount_totals(std::int64_t qty, std::int64_t amount_cents) {
    return {{"total_qty", format_qty(qty)}, {"total_amount_text", format_cents(amount_cents)}};
}

// The 64-bit sum of `field` over `rows`; INVALID_INPUT "金额超出范围" rather than a wrap.
template <typename Rows, typename Field>
std::int64_t sum_of(const Rows& rows, Field field) {
    std::int64_t sum = 0;
    for (const auto& row : rows) sum = checked_add(sum, row.*field);
    return sum;
}

}  // namespace vantri
