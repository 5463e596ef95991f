// How every report route answers: with "format" csv or xlsx the download of the table
// `table()` builds (a DownloadTable, or a StreamedTable that runs its query while the
// answer is written), else the JSON `json()` builds (a tree, or a text already written).
// Only the branch taken is built.
#pragma once

#include "http/route_helpers.h"
#include "reports/report_filter.h"
#include "reports/table_download.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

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

}  // namespace vantri
