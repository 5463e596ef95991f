// The two clock texts every stored timestamp and business date uses, in local time:
// now_text "%Y-%m-%d %H:%M:%S" (e.g. 2025-03-07 14:05:09), today_text "%Y-%m-%d".
// They match what the schema's SQL writes with datetime('now', 'localtime').
// time_shift gives the SQLite date-time modifier that moves such a time: "+15 minutes".
// utc_text gives a time point in UTC in the now_text form, as datetime('now') writes it;
// local_text gives it in local time, as now_text does.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vantri {

std::string now_text();
std::string today_text();
std::string utc_text(std::chrono::system_clock::time_point at);
std::string local_text(std::chrono::system_clock::time_point at);

// `amount` with its sign ("+" for zero and up), a space and the unit: time_shift(-720,
// "hours") is "-720 hours".
std::string time_shift(int amount, std::string_view unit);

}  // namespace vantri
