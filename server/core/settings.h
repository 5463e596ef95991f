// Application settings that an administrator changes at run time, kept as key-value rows
// of app_setting. Reading never fails on a stored value: a missing or unreadable value
// gives its default, and no range is enforced on reading. SettingService::update checks
// the whole wanted record first (INVALID_INPUT, nothing written), then in one write
// transaction writes only the keys whose text changed, each with an audit row
// (action "update", entity "setting", entity_no the key, detail {"from":…,"to":…}), and
// stamps cost_basis_changed_at when cost_basis changes.
// The session policy, read on every request, is kept in memory: read from the database
// on first use and again on the first use after an update. Settings are written only through this
// service (one per Db), so the kept policy is the stored one.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

struct sqlite3;

namespace vantri {

class Db;

struct SystemSettings {
    std::string company_name;
    std::string company_phone;
    std::string company_address;
    bool allow_negative_stock = false;
    int session_idle_minutes = 30;
    int session_absolute_hours = 12;
    std::string cost_basis = "INCLUSIVE";  // "INCLUSIVE" or "NET"
    std::string cost_basis_changed_at;     // not settable; ignored by update
};

struct SessionPolicy {
    int idle_minutes = 30;
    int absolute_hours = 12;
};

struct CompanyInfo {
    std::string company_name;
    std::string company_phone;
    std::string company_address;
};

// Whether incoming goods are costed at the line amount as entered or without tax.
enum class CostBasis { INCLUSIVE = 0, NET = 1 };

// The stored text of a key on the given connection, "" when there is no row.
std::string read_app_setting(sqlite3* db, const std::string& key);

class SettingService {
public:
    explicit SettingService(Db& db) : db_(&db) {}

    SystemSettings load() const;
    // From memory once read; safe from any thread.
    SessionPolicy session_policy() const;
    // Returns the settings as stored after the change (a fresh load).
    SystemSettings update(const SystemSettings& wanted);

private:
    Db* db_;
    mutable std::mutex policy_mutex_;  // serialises reading the policy in and updates
    mutable std::atomic<bool> policy_loaded_{false};
    mutable std::atomic<SessionPolicy> policy_{SessionPolicy{}};
};

CompanyInfo company_info(const SettingService& settings);

}  // namespace vantri
