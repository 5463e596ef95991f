// Settings and facts behind standalone entry (the launch link, the local password and
// remember-me), read and written on a caller's connection or in their own
// transactions. The flags live in app_setting: "local_password_enabled" ("1" on, "0"
// declined, anything else neither) and "local_remember_enabled" ("0" off, else on).
#pragma once

#include <string_view>

struct sqlite3;

namespace vantri {

class Db;

inline constexpr std::string_view kLocalPasswordEnabledKey = "local_password_enabled";
inline constexpr std::string_view kLocalRememberEnabledKey = "local_remember_enabled";

// Stores "1" or "0" under the key, creating the row when missing (updated_by 'system'
// on creation; an update keeps updated_by). No audit row.
void write_local_flag(sqlite3* conn, std::string_view key, bool on);

// Whether the database holds business data: a live item or partner, or any document.
bool business_data_exists(sqlite3* conn);

// Remember-me is on unless the setting is "0".
bool local_remember_enabled(const Db& db);

}  // namespace vantri
