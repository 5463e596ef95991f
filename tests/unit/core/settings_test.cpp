/*
 * Exercises SettingService on a migrated database: reading app_setting rows into SystemSettings,
 * checking and saving an edited copy, and recording changed keys in audit_log. The usual path is
 * load, change some fields, update, then look at the returned settings, the table or the audit
 * rows. load sees a row changed behind the service's back, but the session policy is kept in
 * memory, so tests that write rows directly build a new service to read the policy.
 */
#include "core/settings.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "core/request_context.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <utility>

using namespace vantri;

namespace {

// Here n counts copies, not bytes: 101 copies of a three-byte character make 101 characters in 303
// bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Writes straight to the table, past the service's checks, its audit rows and its policy in
// memory. As a plain UPDATE it does nothing, without an error, for a key that has no row.
void store(test::MigratedDb& m, const std::string& key, const std::string& value) {
    m.db().write([&](sqlite3* c) {
        Stmt(c, "UPDATE app_setting SET value = ? WHERE key = ?").bind_text(1, value).bind_text(2, key).run();
    });
}

// Tests compare this with absolute numbers, which works because a migrated database starts with no
// audit rows.
std::int64_t audit_rows(test::MigratedDb& m) { return m.query_int("SELECT COUNT(*) FROM audit_log"); }

// The error an update raises ("" for none), and whether it left the table untouched.
std::string update_error(test::MigratedDb& m, const SystemSettings& wanted) {
    // The snapshot joins key, value and time of the rows into one text, so a row that was only
    // touched shows as well as a changed value.
    std::string before = m.query_text("SELECT group_concat(key || '=' || value || '@' || updated_at, ';') FROM app_setting");
    SettingService service(m.db());
    std::string error;
    try {
        service.update(wanted);
    } catch (const AppError& e) {
        // Code and message are joined by a space, the form the expected texts have. Only AppError
        // is caught; another exception type leaves the helper and fails the calling test.
        error = e.code + " " + e.what();
        EXPECT_EQ(m.query_text("SELECT group_concat(key || '=' || value || '@' || updated_at, ';') FROM app_setting"), before);
        // Zero holds only if no earlier update on this database succeeded, so call the helper for
        // a refusal before any accepted save.
        EXPECT_EQ(audit_rows(m), 0);
    }
    return error;
}

}  // namespace

TEST(SettingService, FreshDatabaseReadsTheDefaults) {
    test::MigratedDb m;
    SettingService service(m.db());
    SystemSettings s = service.load();
    EXPECT_EQ(s.company_name, "");
    EXPECT_EQ(s.company_phone, "");
    EXPECT_EQ(s.company_address, "");
    EXPECT_FALSE(s.allow_negative_stock);
    EXPECT_EQ(s.session_idle_minutes, 30);
    EXPECT_EQ(s.session_absolute_hours, 12);
    EXPECT_EQ(s.cost_basis, "INCLUSIVE");
    EXPECT_EQ(s.cost_basis_changed_at, "");
    SessionPolicy p = service.session_policy();
    EXPECT_EQ(p.idle_minutes, 30);
    EXPECT_EQ(p.absolute_hours, 12);
}

TEST(SettingService, UnreadableStoredValuesFallBackWithoutRangeChecks) {
    struct Case {
        const char* idle;
        int read_as;
    };
    // Reading is lenient: leading blanks, a sign and trailing text are accepted, so "45abc" gives
    // 45. The default of 30 comes back when no number can be read or it does not fit an int:
    // 2147483647 is the largest that does, and 2147483648 already falls back. 0 and -5 are
    // returned as they stand although update would refuse them.
    const Case cases[] = {
        {"abc", 30}, {"", 30}, {"0", 0}, {"45abc", 45}, {"  45", 45}, {"-5", -5},
        {"+7", 7}, {"99999999999", 30}, {"2147483647", 2147483647}, {"2147483648", 30},
    };
    test::MigratedDb m;
    SettingService service(m.db());
    for (const auto& c : cases) {
        store(m, "session_idle_minutes", c.idle);
        EXPECT_EQ(service.load().session_idle_minutes, c.read_as) << c.idle;
        // A new service reads the policy from the database on first use.
        EXPECT_EQ(SettingService(m.db()).session_policy().idle_minutes, c.read_as) << c.idle;
    }
    store(m, "session_absolute_hours", "x");
    EXPECT_EQ(SettingService(m.db()).session_policy().absolute_hours, 12);
    // A missing row reads like an unreadable one: the default of 12 comes back.
    test::sql_write(m.db(), "DELETE FROM app_setting WHERE key = 'session_absolute_hours'");
    EXPECT_EQ(service.load().session_absolute_hours, 12);
}

TEST(SettingService, TheSessionPolicyKeptInMemoryFollowsEachUpdate) {
    test::MigratedDb m;
    SettingService service(m.db());
    // This first call puts the policy in memory. Without it the policy asked for after an update
    // could be a first read from the table, and the test would not show that update refreshes the
    // kept copy.
    EXPECT_EQ(service.session_policy().idle_minutes, 30);
    SystemSettings s = service.load();
    // In each pair the absolute limit must exceed the idle time, or update would refuse it: 45
    // minutes against 120, 10 against 60, 1440 against 43200. The last pair is also the upper
    // bound of both ranges.
    for (const auto& [idle, hours] : {std::pair{45, 2}, std::pair{10, 1}, std::pair{1440, 720}}) {
        s.session_idle_minutes = idle;
        s.session_absolute_hours = hours;
        service.update(s);
        const SessionPolicy p = service.session_policy();
        EXPECT_EQ(p.idle_minutes, idle);
        EXPECT_EQ(p.absolute_hours, hours);
    }
}

TEST(SettingService, OnlyExactTextsTurnOnNegativeStockAndNetCost) {
    // The match is exact, blanks and letter case included. Any other text reads as the default,
    // false or INCLUSIVE, and raises no error.
    const std::pair<const char*, bool> stock[] = {{"1", true}, {"0", false}, {"true", false}, {" 1", false}};
    const std::pair<const char*, const char*> basis[] = {
        {"NET", "NET"}, {"net", "INCLUSIVE"}, {"", "INCLUSIVE"}, {"NET ", "INCLUSIVE"}};
    test::MigratedDb m;
    SettingService service(m.db());
    for (auto [text, on] : stock) {
        store(m, "allow_negative_stock", text);
        EXPECT_EQ(service.load().allow_negative_stock, on) << text;
    }
    for (auto [text, read] : basis) {
        store(m, "cost_basis", text);
        EXPECT_EQ(service.load().cost_basis, read) << text;
    }
}

TEST(SettingService, UpdateRefusesInvalidValuesInOrderAndWritesNothing) {
    // Changes one default-built SystemSettings per case. The untouched fields are valid, so a case
    // is refused for the field it changes and for nothing else.
    auto with = [](auto change) {
        SystemSettings s;
        change(s);
        return s;
    };
    // The numbers sit just outside the limits: 101, 51 and 201 characters, 0 and 1441 minutes, 0
    // and 721 hours. Unlike load, which reads an unknown cost basis as INCLUSIVE, update refuses
    // it, and "inclusive" in small letters counts as unknown.
    const std::pair<SystemSettings, std::string> cases[] = {
        {with([](SystemSettings& s) { s.company_name = repeat("岚", 101); }),
         "INVALID_INPUT 公司名称不能超过 100 个字符"},
        {with([](SystemSettings& s) { s.company_phone = repeat("1", 51); }),
         "INVALID_INPUT 联系电话不能超过 50 个字符"},
        {with([](SystemSettings& s) { s.company_address = repeat("路", 201); }),
         "INVALID_INPUT 公司地址不能超过 200 个字符"},
        {with([](SystemSettings& s) { s.session_idle_minutes = 0; }),
         "INVALID_INPUT 会话空闲超时应在 1–1440 分钟之间"},
        {with([](SystemSettings& s) { s.session_idle_minutes = 1441; }),
         "INVALID_INPUT 会话空闲超时应在 1–1440 分钟之间"},
        {with([](SystemSettings& s) { s.session_absolute_hours = 721; }),
         "INVALID_INPUT 会话绝对上限应在 1–720 小时之间"},
        {with([](SystemSettings& s) { s.session_absolute_hours = 0; }),
         "INVALID_INPUT 会话绝对上限应在 1–720 小时之间"},
        {with([](SystemSettings& s) { s.session_idle_minutes = 720; }),
         "INVALID_INPUT 会话绝对上限必须大于空闲超时"},
        {with([](SystemSettings& s) { s.cost_basis = "inclusive"; }),
         "INVALID_INPUT 成本口径只支持 INCLUSIVE 或 NET"},
        // The first failing check decides the message.
        {with([](SystemSettings& s) {
             // Three fields are wrong at once. The phone's length is checked before the idle time
             // and the cost basis, so its message is the one raised.
             s.company_phone = repeat("1", 51);
             s.session_idle_minutes = 0;
             s.cost_basis = "";
         }),
         "INVALID_INPUT 联系电话不能超过 50 个字符"},
    };
    test::MigratedDb m;
    // One database serves all the cases, which works because a refused update writes nothing; a
    // case that got through would upset the audit count of those after it.
    for (const auto& [wanted, message] : cases) EXPECT_EQ(update_error(m, wanted), message);
}

TEST(SettingService, LengthsCountCharactersNotBytes) {
    test::MigratedDb m;
    SystemSettings s;
    s.company_name = repeat("岚", 100);  // 300 bytes
    // The three texts sit exactly on their limits of 100, 50 and 200 characters, and their
    // characters take three bytes in UTF-8, so a count of bytes would refuse them.
    s.company_phone = repeat("电", 50);
    s.company_address = repeat("路", 200);
    // 719 is the largest idle time that fits an absolute limit of 12 hours, or 720 minutes: the
    // limit must be greater, not equal.
    s.session_idle_minutes = 719;
    s.session_absolute_hours = 12;
    EXPECT_EQ(update_error(m, s), "");
    SystemSettings stored = SettingService(m.db()).load();
    EXPECT_EQ(stored.company_name, s.company_name);
    EXPECT_EQ(stored.session_idle_minutes, 719);
}

TEST(SettingService, ChangingOneKeyWritesOneRowAndOneAuditRow) {
    test::MigratedDb m;
    SettingService service(m.db());
    // update is not given the actor; it takes the name from request_context(), which is why it is
    // set on the thread that saves. join() comes before the checks, so they read a finished
    // update.
    std::thread([&] {
        request_context().actor = "alice";
        SystemSettings s = service.load();
        s.company_phone = "0571-8888";
        SystemSettings after = service.update(s);
        EXPECT_EQ(after.company_phone, "0571-8888");
    }).join();

    std::vector<AuditRow> rows = audit_all(m.db(), AuditFilter{});
    // update was handed the whole settings, yet only the key whose value differs is written and
    // audited.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actor, "alice");
    EXPECT_EQ(rows[0].action, "update");
    EXPECT_EQ(rows[0].entity, "setting");
    // A setting is known by its key, not by a number, so entity_id stays 0 and the key goes into
    // entity_no.
    EXPECT_EQ(rows[0].entity_id, 0);
    EXPECT_EQ(rows[0].entity_no, "company_phone");
    EXPECT_EQ(rows[0].detail, R"({"from":"","to":"0571-8888"})");
    EXPECT_EQ(m.query_text("SELECT updated_by FROM app_setting WHERE key = 'company_phone'"), "alice");
    // The row of an untouched key keeps the name it had from the start, so the save did not
    // rewrite it.
    EXPECT_EQ(m.query_text("SELECT updated_by FROM app_setting WHERE key = 'company_name'"), "system");
}

TEST(SettingService, SavingTheSameSettingsAgainWritesNothing) {
    test::MigratedDb m;
    SettingService service(m.db());
    SystemSettings s = service.load();
    s.company_name = "岚跃商行";
    s.allow_negative_stock = true;
    s.session_idle_minutes = 45;
    s.cost_basis = "NET";
    service.update(s);
    // Four keys differ from the defaults, hence four rows. The time of the cost basis change is
    // stored as well but adds no fifth.
    EXPECT_EQ(audit_rows(m), 4);
    // The marker is a text that no save would write as a time, so a row rewritten by the second
    // update would stand out in the count below.
    test::sql_write(m.db(), "UPDATE app_setting SET updated_at = 'marker'");
    service.update(s);
    EXPECT_EQ(audit_rows(m), 4);
    EXPECT_EQ(m.query_int("SELECT COUNT(*) FROM app_setting WHERE updated_at <> 'marker'"), 0);
}

TEST(SettingService, CostBasisChangeStampsItsTimeWithoutAnAuditRowOfItsOwn) {
    test::MigratedDb m;
    SettingService service(m.db());
    SystemSettings s = service.load();
    s.cost_basis = "NET";
    s.cost_basis_changed_at = "1999-01-01 00:00:00";  // not settable
    SystemSettings after = service.update(s);
    EXPECT_EQ(after.cost_basis, "NET");
    // 19 is the length of a time written like "1999-01-01 00:00:00". The exact value depends on
    // the clock, so only its length and its difference from the refused one are checked.
    ASSERT_EQ(after.cost_basis_changed_at.size(), 19u);
    EXPECT_NE(after.cost_basis_changed_at, "1999-01-01 00:00:00");
    EXPECT_EQ(m.query_int("SELECT COUNT(*) FROM audit_log"), 1);
    EXPECT_EQ(m.query_text("SELECT entity_no FROM audit_log"), "cost_basis");
    EXPECT_EQ(m.query_text("SELECT detail FROM audit_log"), R"({"from":"INCLUSIVE","to":"NET"})");

    // A fixed time in the past makes the next check sharp: a stamp renewed by an unrelated change
    // would differ from it, whereas one written moments ago might show the same second.
    store(m, "cost_basis_changed_at", "2025-01-01 10:00:00");
    s = service.load();
    s.company_name = "别的";
    EXPECT_EQ(service.update(s).cost_basis_changed_at, "2025-01-01 10:00:00");
}

TEST(SettingService, AuditDetailIsOneLineOfValidJson) {
    test::MigratedDb m;
    SettingService service(m.db());
    SystemSettings s = service.load();
    // Covers what could break a one-line JSON text: CR and LF become one space each, so two blanks
    // follow the city, while the quotes, the backslash, the tab and the control byte are escaped.
    s.company_address = "杭州\r\n\"西湖\"路\\1号\t\x01";
    service.update(s);
    std::string detail = m.query_text("SELECT detail FROM audit_log WHERE entity_no = 'company_address'");
    EXPECT_EQ(detail, "{\"from\":\"\",\"to\":\"杭州  \\\"西湖\\\"路\\\\1号\\u0009\\u0001\"}");
    // Parsing undoes the escapes but not the two blanks: the line break is lost in the audit row
    // alone.
    nlohmann::json parsed = nlohmann::json::parse(detail);
    EXPECT_EQ(parsed["to"], "杭州  \"西湖\"路\\1号\t\x01");
    EXPECT_EQ(service.load().company_address, s.company_address);  // stored unchanged
}

TEST(SettingService, AFailingWriteKeepsEveryKeyAndAuditRowOut) {
    test::MigratedDb m;
    // The trigger lets SQLite itself refuse one key, a failure that update's own checks cannot
    // foresee.
    test::sql_write(m.db(), R"(CREATE TRIGGER refuse_address BEFORE UPDATE ON app_setting WHEN NEW.key = 'company_address'
              BEGIN SELECT RAISE(ABORT, '地址不可改'); END;)");
    SettingService service(m.db());
    SystemSettings s = service.load();
    s.company_name = "岚跃";
    s.company_address = "新地址";
    // Two more keys change in the same update as the refused address. Finding both at their old
    // values, and no audit row, shows that one transaction covers the keys and their audit rows.
    s.cost_basis = "NET";
    EXPECT_THROW(service.update(s), AppError);
    SystemSettings stored = service.load();
    EXPECT_EQ(stored.company_name, "");
    EXPECT_EQ(stored.cost_basis, "INCLUSIVE");
    EXPECT_EQ(audit_rows(m), 0);
}

TEST(CompanyInfo, GivesTheThreeCompanyFields) {
    test::MigratedDb m;
    SettingService service(m.db());
    SystemSettings s = service.load();
    s.company_name = "岚跃商行";
    s.company_phone = "0571-1";
    s.company_address = "杭州";
    service.update(s);
    CompanyInfo info = company_info(service);
    EXPECT_EQ(info.company_name, "岚跃商行");
    EXPECT_EQ(info.company_phone, "0571-1");
    EXPECT_EQ(info.company_address, "杭州");
}
