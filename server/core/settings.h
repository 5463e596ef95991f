// Application settings that an administrator changes at run time, kept as key-value rows
// of app_setting. Reading never fails on a stored value: a missing or unreadable value
// gives its default, and no range is enforced on reading. SettingService::update settles a
// change against the settings as stored in its write transaction: a setting the change
// leaves out keeps its stored value, and one that carries the value its page showed is
// settled as core/form_base.h says (kept as stored when its user left it as shown;
// VERSION_CONFLICT when its user changed it and it changed meanwhile). The merged record
// is then checked whole (INVALID_INPUT); either refusal writes nothing. Only the keys whose
// text changed are written, each with an audit row (action "update", entity "setting",
// entity_no the key, detail {"from":…,"to":…}), and cost_basis_changed_at is stamped
// when cost_basis changes.
// The session policy, read on every request, is kept in memory: read from the database
// on first use and again on the first use after an update. Settings are written only through this
// service (one per Db), so the kept policy is the stored one.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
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

// A change of the settings. Each setting may carry the value wanted and the value the
// page showed when it was opened; a setting without a wanted value is left as stored.
struct SettingsChange {
    template <class T>
    struct Field {
        std::optional<T> wanted;
        std::optional<T> shown;
    };
    Field<std::string> company_name;
    Field<std::string> company_phone;
    Field<std::string> company_address;
    Field<bool> allow_negative_stock;
    Field<int> session_idle_minutes;
    Field<int> session_absolute_hours;
    Field<std::string> cost_basis;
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
    // Returns the settings as stored after the change (a fresh load). VERSION_CONFLICT
    // "系统参数「" + label + "」在页面打开后已被修改，页面已显示现在的值，请核对后再保存" names the first
    // setting (in the order of SystemSettings) that its page's user changed and another changed meanwhile.
    SystemSettings update(const SettingsChange& change);
    // Every setting of `wanted` (cost_basis_changed_at aside) as the value wanted.
    SystemSettings update(const SystemSettings& wanted);

private:
    Db* db_;
    mutable std::mutex policy_mutex_;  // serialises reading the policy in and updates
    mutable std::atomic<bool> policy_loaded_{false};
    mutable std::atomic<SessionPolicy> policy_{SessionPolicy{}};
};

CompanyInfo company_info(const SettingService& settings);

}  // namespace vantri
