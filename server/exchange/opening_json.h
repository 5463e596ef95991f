// The answer of an opening-balance import: {"inserted", "updated" (always 0), "backup",
// "doc_nos", "errors": [{"row", "column", "reason"}…]}, the same shape with and without
// errors.
#pragma once

#include "exchange/opening_import.h"

#include <nlohmann/json.hpp>

namespace vantri {

nlohmann::json opening_result_to_json(const OpeningReport& report);

}  // namespace vantri
