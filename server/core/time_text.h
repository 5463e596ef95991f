// The two clock texts every stored timestamp and business date uses, in local time:
// now_text "%Y-%m-%d %H:%M:%S" (e.g. 2025-03-07 14:05:09), today_text "%Y-%m-%d".
// They match what the schema's SQL writes with datetime('now', 'localtime').
#pragma once

#include <string>

namespace vantri {

std::string now_text();
std::string today_text();

}  // namespace vantri
