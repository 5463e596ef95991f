// Settings and facts behind standalone entry (the launch link, the local password and
// remember-me), read and written on a caller's connection or in their own
// transactions. The flags live in app_setting: "local_password_enabled" ("1" on, "0"
// declined, anything else neither) and "local_remember_enabled" ("0" off, else on).
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

class Db;

inline constexpr std::string_view kLocalPasswordEnabledKey = "local_password_enabled";
inline constexpr std::string_view kLocalRememberEnabledKey = "local_remember_enabled";

// Stores "1" or "0" under the key, creating the row when missing (updated_by 'system'
// on creation; an update keeps updated_by). No audit row.
void write_local_flag(sqlite3* conn, std::string_view key, bool on);

// What decides standalone entry, read together: the built-in administrator (found by
// its name among live users), the owner's choices about the local password and
// remember-me, and whether the database holds business data (a live item or partner,
// or any document).
struct LocalGateFacts {
    bool admin_found = false;
    bool admin_active = false;
    bool admin_has_password = false;
    std::string password_choice;  // the stored "local_password_enabled" text
    bool remember_enabled = true;
    bool business_data = false;

    // The local password guards entry: "admin" is active, has a password and the owner
    // switched the password on.
    bool password_required() const;
    // The client should offer to set a local password: data exists, "admin" is active
    // without a password and the owner has not declined.
    bool prompt_pending() const;
};

// `business_data` stays false when not asked for.
LocalGateFacts read_local_gate(sqlite3* conn, bool ask_business_data = true);
// The same in a read transaction of its own; when the file is found damaged, the rest is
// read without the business data.
LocalGateFacts read_local_gate(const Db& db);

// Remember-me is on unless the setting is "0".
bool local_remember_enabled(const Db& db);

}  // namespace vantri
