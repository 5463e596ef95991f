/*
 * Loads the system settings from app_setting, applies changes to them and caches the session
 * policy. An update reads the stored values, settles the change over them, validates the merged
 * result and writes the keys whose text differs, each with an audit row, inside one database
 * write. The cached policy is guarded by policy_mutex_ and policy_loaded_: a successful update
 * clears the flag, and the next session_policy call reads the policy again.
 */
#include "core/settings.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/form_base.h"
#include "core/request_context.h"
#include "core/text/ascii_text.h"
#include "core/text/utf8_text.h"

#include <cstdio>

namespace vantri {

namespace {

// Reads like the standard string-to-int conversion: leading white space, an optional
// sign, digits, anything after them ignored ("45abc" is 45). Empty text, no digits or a
// value outside int give the fallback.
int read_int_setting(sqlite3* db, const std::string& key, int fallback) {
    return leading_integer<int>(read_app_setting(db, key)).value_or(fallback);
}

void check_length(const std::string& value, std::size_t limit, const char* label) {
    // Counts code points rather than bytes, so a Chinese character of three UTF-8 bytes counts
    // once.
    if (count_code_points(value) > limit) {
        throw AppError("INVALID_INPUT",
                       std::string(label) + "不能超过 " + std::to_string(limit) + " 个字符");
    }
}

// Runs on the merged settings, so the idle and absolute limits are compared even when only one of
// them changes.
void validate(const SystemSettings& s) {
    check_length(s.company_name, 100, "公司名称");
    check_length(s.company_phone, 50, "联系电话");
    check_length(s.company_address, 200, "公司地址");
    if (s.session_idle_minutes < 1 || s.session_idle_minutes > 1440) {
        throw AppError("INVALID_INPUT", "会话空闲超时应在 1–1440 分钟之间");
    }
    if (s.session_absolute_hours < 1 || s.session_absolute_hours > 720) {
        throw AppError("INVALID_INPUT", "会话绝对上限应在 1–720 小时之间");
    }
    // Compares in minutes: with 1 hour, 59 idle minutes pass and 60 are refused.
    if (s.session_idle_minutes >= s.session_absolute_hours * 60) {
        throw AppError("INVALID_INPUT", "会话绝对上限必须大于空闲超时");
    }
    if (s.cost_basis != "INCLUSIVE" && s.cost_basis != "NET") {
        throw AppError("INVALID_INPUT", "成本口径只支持 INCLUSIVE 或 NET");
    }
}

// A JSON string body: CR and LF become a space so the detail stays on one line; quote and
// backslash are escaped; every other control byte is written as \u00XX.
std::string audit_text_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned matters: as negative chars, the bytes of multi-byte UTF-8 would pass the control
    // test below and be escaped.
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n') {
            out += ' ';
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Updates without inserting, so the key must already have a row in app_setting.
void store_setting(sqlite3* db, const Stamp& stamp, const std::string& key, const std::string& value) {
    Stmt(db, R"(UPDATE app_setting SET value = ?, updated_at = ?, updated_by = ? WHERE key = ?;)")
        .bind_text(1, value)
        .bind_text(2, stamp.at)
        .bind_text(3, stamp.by)
        .bind_text(4, key)
        .run();
}

// Writes one key when its text changed, with its audit row; returns whether it changed.
bool write_setting(sqlite3* db, const Stamp& stamp, const std::string& key,
                   const std::string& value) {
    std::string old = read_app_setting(db, key);
    if (old == value) return false;
    store_setting(db, stamp, key, value);
    audit(db, "update", "setting", 0, key,
          R"({"from":")" + audit_text_escape(old) + R"(","to":")" + audit_text_escape(value) + R"("})");
    return true;
}

SystemSettings load_settings(sqlite3* c) {
    SystemSettings s;
    s.company_name = read_app_setting(c, "company_name");
    s.company_phone = read_app_setting(c, "company_phone");
    s.company_address = read_app_setting(c, "company_address");
    s.allow_negative_stock = read_app_setting(c, "allow_negative_stock") == "1";
    s.session_idle_minutes = read_int_setting(c, "session_idle_minutes", 30);
    s.session_absolute_hours = read_int_setting(c, "session_absolute_hours", 12);
    // Any text but "NET", a missing row included, reads as INCLUSIVE, so callers see just these
    // two values.
    s.cost_basis = read_app_setting(c, "cost_basis") == "NET" ? "NET" : "INCLUSIVE";
    s.cost_basis_changed_at = read_app_setting(c, "cost_basis_changed_at");
    return s;
}

// Calls `f` with each settable setting: its field of a change, its field of the settings
// and the label its page shows it under, in the order of SystemSettings.
template <class F>
void for_each_setting(F&& f) {
    // The member pointers differ in type, so the callback must be generic. A setting left out of
    // this list cannot be changed by either update; a new one also needs a line in load_settings
    // and a write in update.
    f(&SettingsChange::company_name, &SystemSettings::company_name, "公司名称");
    f(&SettingsChange::company_phone, &SystemSettings::company_phone, "联系电话");
    f(&SettingsChange::company_address, &SystemSettings::company_address, "公司地址");
    f(&SettingsChange::allow_negative_stock, &SystemSettings::allow_negative_stock, "允许负库存出库");
    f(&SettingsChange::session_idle_minutes, &SystemSettings::session_idle_minutes, "会话空闲超时");
    f(&SettingsChange::session_absolute_hours, &SystemSettings::session_absolute_hours, "会话绝对上限");
    f(&SettingsChange::cost_basis, &SystemSettings::cost_basis, "库存成本口径");
}

// The stored settings with the change settled over them.
SystemSettings settle_change(const SettingsChange& change, const SystemSettings& stored) {
    SystemSettings merged = stored;
    for_each_setting([&](auto change_field, auto setting, const char* label) {
        const auto& field = change.*change_field;
        if (!field.wanted) return;
        auto value = *field.wanted;
        // Without a shown value the wanted one replaces the stored one unchecked. A conflict
        // throws before the first write, so no part of the change is stored.
        if (field.shown && !settle_shown_field(value, *field.shown, stored.*setting)) {
            throw AppError("VERSION_CONFLICT", std::string("系统参数「") + label +
                                                   "」在页面打开后已被修改，页面已显示现在的值，请核对后再保存");
        }
        merged.*setting = value;
    });
    return merged;
}

}  // namespace

// A missing row and a stored empty value both come back as empty text.
std::string read_app_setting(sqlite3* db, const std::string& key) {
    Stmt st(db, R"(SELECT value FROM app_setting WHERE key = ?;)");
    st.bind_text(1, key);
    return st.step() ? st.column_text(0) : std::string();
}

SystemSettings SettingService::load() const {
    SystemSettings s;
    db_->read([&](sqlite3* c) { s = load_settings(c); });
    return s;
}

SessionPolicy SettingService::session_policy() const {
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // policy stored before it. The second test, under the mutex, spares threads that waited there
    // another database read.
    if (!policy_loaded_.load(std::memory_order_acquire)) {
        std::lock_guard lock(policy_mutex_);
        if (!policy_loaded_.load(std::memory_order_relaxed)) {
            SessionPolicy p;
            db_->read([&](sqlite3* c) {
                p.idle_minutes = read_int_setting(c, "session_idle_minutes", 30);
                p.absolute_hours = read_int_setting(c, "session_absolute_hours", 12);
            });
            // Must come before the flag is set, or another thread could take an outdated policy as
            // loaded.
            policy_.store(p, std::memory_order_relaxed);
            policy_loaded_.store(true, std::memory_order_release);
        }
    }
    return policy_.load(std::memory_order_relaxed);
}

SystemSettings SettingService::update(const SystemSettings& wanted) {
    SettingsChange change;
    // Sets no shown values to compare with, so these settings overwrite newer ones.
    // cost_basis_changed_at is not in the list, so the caller's value for it is ignored.
    for_each_setting([&](auto change_field, auto setting, const char*) { (change.*change_field).wanted = wanted.*setting; });
    return update(change);
}

SystemSettings SettingService::update(const SettingsChange& change) {
    // Held through the commit, so that a policy being read in meanwhile is either read
    // before it (and dropped below) or after it.
    std::unique_lock lock(policy_mutex_);
    // The mutex is taken before the database here and in session_policy; opposite orders could
    // deadlock.
    db_->write([&](sqlite3* c) {
        // Read inside the write, so the conflict check compares with the values about to be
        // replaced.
        const SystemSettings wanted = settle_change(change, load_settings(c));
        validate(wanted);
        Stamp stamp = current_stamp();
        write_setting(c, stamp, "company_name", wanted.company_name);
        write_setting(c, stamp, "company_phone", wanted.company_phone);
        write_setting(c, stamp, "company_address", wanted.company_address);
        write_setting(c, stamp, "allow_negative_stock", wanted.allow_negative_stock ? "1" : "0");
        // Texts are compared, not numbers: a stored "45abc" loads as 45 and is rewritten as "45"
        // with an audit row.
        write_setting(c, stamp, "session_idle_minutes", std::to_string(wanted.session_idle_minutes));
        write_setting(c, stamp, "session_absolute_hours",
                      std::to_string(wanted.session_absolute_hours));
        // The time moves only when the basis really changed, and it is stored without an audit row
        // of its own.
        if (write_setting(c, stamp, "cost_basis", wanted.cost_basis)) {
            store_setting(c, stamp, "cost_basis_changed_at", stamp.at);
        }
    });
    // Skipped when the write throws, which keeps the cached policy in use.
    policy_loaded_.store(false, std::memory_order_release);
    lock.unlock();
    // Reads afresh after unlocking, so the result may already include another thread's later
    // update.
    return load();
}

CompanyInfo company_info(const SettingService& settings) {
    SystemSettings s = settings.load();
    return CompanyInfo{std::move(s.company_name), std::move(s.company_phone),
                       std::move(s.company_address)};
}

}  // namespace vantri
