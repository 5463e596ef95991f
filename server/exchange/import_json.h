// The JSON answers of an import. Success: {"ok":true,"inserted":n,"updated":n,"backup":
// file name}. Rows with problems: {"ok":false,"code":"IMPORT_INVALID","message":"共 N 行有
// 问题，未导入任何数据","errors":[{"row","column","reason"}…]}, N counting distinct rows.
#pragma once

#include "exchange/import_report.h"

#include <nlohmann/json.hpp>

namespace vantri {

nlohmann::json import_result_to_json(const ImportReport& report);
nlohmann::json import_errors_to_json(const ImportReport& report);

}  // namespace vantri
