// User accounts on a migrated database: the login check with its failure count, lock and
// audit rows; creating, changing and deleting users; the built-in administrator's
// protection; setting and changing passwords and the sessions they end. Users that only
// need a password get a cheaply hashed one; the production hashing runs where the
// service itself hashes.
#include "http/user_service.h"

#include "core/role_permissions.h"
#include "http/password_hash.h"
#include "support/accounts.h"
#include "support/app_error_of.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantri::test {
namespace {

using Rows = std::vector<std::string>;

class Users : public ::testing::Test {
protected:
    void SetUp() override { load_role_permissions(db()); }

    Db& db() { return mdb.db(); }
    void exec(const std::string& sql) { sql_write(db(), sql); }
    std::int64_t number(const std::string& sql) const { return mdb.query_int(sql); }
    std::string text(const std::string& sql) const { return mdb.query_text(sql); }
    std::string column(std::int64_t id, const std::string& name) const {
        return text("SELECT " + name + " FROM app_user WHERE id = " + std::to_string(id) + ";");
    }
    std::int64_t sessions_of(std::int64_t id) const {
        return number("SELECT COUNT(*) FROM app_session WHERE user_id = " + std::to_string(id) + ";");
    }
    // Audit rows of an entity, oldest first, as "action|actor|entity_id|entity_no|detail".
    Rows audit_rows(const std::string& entity) {
        return sql_rows(db(), "SELECT action, actor, entity_id, entity_no, detail FROM audit_log WHERE entity = '" +
                                      entity + "' ORDER BY id;");
    }
    std::int64_t user_with_password(const std::string& name, const std::string& password,
                                    const std::string& role = "operator") {
        const std::int64_t id = add_user(db(), name, role);
        plant_password(db(), id, password);
        return id;
    }
    std::string login_error(const std::string& name, const std::string& password,
                            const std::string& address = "10.0.0.7") {
        return app_error_of([&] { users.authenticate(name, password, address); });
    }

    MigratedDb mdb;
    UserService users{mdb.db(), kQuickPasswordHash};
};

const std::string kLocked15 = "ACCOUNT_LOCKED 账号已锁定，请 15 分钟后再试";
const std::string kBadLogin = "INVALID_CREDENTIALS 用户名或口令错误";

TEST_F(Users, FourWrongPasswordsFailAndTheFifthLocksTheAccountForFifteenMinutes) {
    const std::int64_t id = user_with_password("clerk", "right-password");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(login_error("clerk", "wrong-password"), kBadLogin) << i;
    EXPECT_EQ(login_error("clerk", "wrong-password"), kLocked15);
    EXPECT_EQ(column(id, "failed_count"), "5");
    EXPECT_EQ(number("SELECT locked_until BETWEEN datetime('now', 'localtime', '+14 minutes') AND "
                     "datetime('now', 'localtime', '+15 minutes') FROM app_user WHERE username = 'clerk';"),
              1);

    // The right password during the lock is not even checked.
    EXPECT_EQ(login_error("clerk", "right-password"), kLocked15);
    EXPECT_EQ(column(id, "failed_count"), "5");

    const std::string who = "clerk|" + std::to_string(id) + "|clerk|";
    Rows expected(5, "login_failed|" + who + "口令错误（来源 10.0.0.7）");
    expected.push_back("account_locked|" + who + "口令错误连续 5 次，锁定 15 分钟");
    expected.push_back("login_failed|" + who + "账号锁定，剩余 15 分钟");
    EXPECT_EQ(audit_rows("auth"), expected);
}

TEST_F(Users, AfterALockRunsOutOneWrongPasswordLocksAgainAndTheRightOneClearsIt) {
    const std::int64_t id = user_with_password("clerk", "right-password");
    const std::string lapsed = "UPDATE app_user SET failed_count = 5, locked_until = datetime('now', 'localtime', "
                               "'-1 seconds') WHERE username = 'clerk';";
    exec(lapsed);
    EXPECT_EQ(login_error("clerk", "wrong-password"), kLocked15);
    EXPECT_EQ(column(id, "failed_count"), "6");

    exec(lapsed);
    const UserRow row = users.authenticate("clerk", "right-password", "10.0.0.7");
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.role, "operator");
    EXPECT_EQ(column(id, "failed_count || '|' || locked_until"), "0|");
    EXPECT_EQ(audit_rows("auth").back(), "login|clerk|" + std::to_string(id) + "|clerk|10.0.0.7");
}

TEST_F(Users, TheRemainingLockIsReportedInWholeMinutesRoundedUp) {
    user_with_password("clerk", "right-password");
    for (const auto& [offset, minutes] : std::vector<std::pair<std::string, std::string>>{
             {"+30 seconds", "1"}, {"+75 seconds", "2"}, {"+600 seconds", "10"}}) {
        exec("UPDATE app_user SET locked_until = datetime('now', 'localtime', '" + offset + "') WHERE username = 'clerk';");
        EXPECT_EQ(login_error("clerk", "right-password"), "ACCOUNT_LOCKED 账号已锁定，请 " + minutes + " 分钟后再试");
    }
}

TEST_F(Users, UnknownInactiveAndDeletedUsersFailWithoutBeingCounted) {
    const std::int64_t idle = user_with_password("idle", "right-password");
    const std::int64_t gone = user_with_password("gone", "right-password");
    exec("UPDATE app_user SET status = 0 WHERE username = 'idle'; UPDATE app_user SET is_deleted = 1 WHERE username = 'gone';");
    const std::string long_name(100, 'n');
    EXPECT_EQ(login_error("nobody", "whatever-1"), kBadLogin);
    EXPECT_EQ(login_error("idle", "right-password"), kBadLogin);
    EXPECT_EQ(login_error("gone", "right-password", ""), kBadLogin);
    EXPECT_EQ(login_error("", "whatever-1"), kBadLogin);
    EXPECT_EQ(login_error(long_name, "whatever-1"), kBadLogin);
    EXPECT_EQ(column(idle, "failed_count"), "0");
    EXPECT_EQ(column(gone, "failed_count"), "0");

    const std::string cut(64, 'n');
    EXPECT_EQ(audit_rows("auth"), (Rows{"login_failed|nobody|0|nobody|口令错误（来源 10.0.0.7）",
                                        "login_failed|idle|0|idle|口令错误（来源 10.0.0.7）",
                                        "login_failed|gone|0|gone|口令错误",
                                        "login_failed|（空用户名）|0|（空用户名）|口令错误（来源 10.0.0.7）",
                                        "login_failed|" + cut + "|0|" + cut + "|口令错误（来源 10.0.0.7）"}));
}

TEST_F(Users, CreateChecksInOrderAndStoresOnlyAHash) {
    exec("UPDATE app_user SET is_deleted = 1 WHERE id = " + std::to_string(add_user(db(), "gone", "viewer")) + ";");
    const struct {
        UserInput input;
        std::string error;
    } refused[] = {
        {UserInput{"", "", "boss", true, ""}, "INVALID_INPUT 用户名不能为空"},
        {UserInput{"clerk", "", "boss", true, ""}, "INVALID_ROLE 角色不存在: boss"},
        {UserInput{"clerk", "", "viewer", true, ""}, "INVALID_PASSWORD 口令长度应为 8–128 个字符"},
        {UserInput{"admin", "", "viewer", true, "password-1"}, "DUPLICATE_CODE 用户名已存在: admin"},
        {UserInput{"gone", "", "viewer", true, "password-1"}, "DUPLICATE_CODE 用户名已存在: gone"},
    };
    for (const auto& c : refused) EXPECT_EQ(app_error_of([&] { users.create(c.input); }), c.error) << c.input.username;
    EXPECT_EQ(number("SELECT COUNT(*) FROM app_user;"), 2);
    EXPECT_TRUE(audit_rows("user").empty());

    const UserRow row = users.create(UserInput{"clerk", "店员", "operator", false, "password-1"});
    EXPECT_EQ(row.username, "clerk");
    EXPECT_EQ(row.display_name, "店员");
    EXPECT_EQ(row.role, "operator");
    EXPECT_FALSE(row.active);
    EXPECT_FALSE(row.must_change_password);
    EXPECT_EQ(row.created_at, row.updated_at);
    const std::string hash = column(row.id, "password_hash");
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << hash;
    EXPECT_EQ(column(row.id, "created_by || '|' || updated_by"), "system|system");
    EXPECT_EQ(audit_rows("user"), Rows{"create|system|" + std::to_string(row.id) + R"(|clerk|{"role":"operator"})"});
}

TEST_F(Users, TheBuiltInAdministratorKeepsItsNameRoleAndActiveStateAndCannotBeDeleted) {
    const struct {
        UserInput input;
        std::string error;
    } refused[] = {
        {UserInput{"admin", "", "operator", true, ""}, "USER_PROTECTED 内置管理员不能改角色"},
        {UserInput{"admin", "", "admin", false, ""}, "USER_PROTECTED 内置管理员不能停用"},
        {UserInput{"owner", "", "admin", true, ""}, "USER_PROTECTED 内置管理员不能改用户名"},
    };
    for (const auto& c : refused) EXPECT_EQ(app_error_of([&] { users.update(1, c.input); }), c.error);
    EXPECT_EQ(app_error_of([&] { users.remove(1); }), "USER_PROTECTED 内置管理员不能删除");
    EXPECT_EQ(column(1, "username || '|' || status || '|' || is_deleted"), "admin|1|0");

    EXPECT_EQ(users.update(1, UserInput{"admin", "老板", "admin", true, ""}).display_name, "老板");
    EXPECT_EQ(audit_rows("user"), Rows{R"(update|system|1|admin|{"role":"admin","active":true})"});
}

TEST_F(Users, UpdateWithAPasswordForcesAChangeUnlocksAndEndsTheSessions) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    exec("UPDATE app_user SET failed_count = 5, locked_until = datetime('now', 'localtime', '+10 minutes') WHERE id = " +
         std::to_string(id) + ";");
    sign_in(db(), id);
    sign_in(db(), id);
    const UserRow row = users.update(id, UserInput{"clerk", "店员", "viewer", true, "new-password"});
    EXPECT_TRUE(row.must_change_password);
    EXPECT_EQ(row.role, "viewer");
    EXPECT_EQ(column(id, "failed_count || '|' || locked_until"), "0|");
    EXPECT_TRUE(column(id, "password_hash").starts_with("$argon2id$v=19$m=8,t=1,p=1$"));
    EXPECT_EQ(sessions_of(id), 0);
    EXPECT_EQ(audit_rows("user"), (Rows{"update|system|" + std::to_string(id) + R"(|clerk|{"role":"viewer","active":true})",
                                        "role_change|system|" + std::to_string(id) +
                                            R"(|clerk|{"from":"operator","to":"viewer"})"}));
}

TEST_F(Users, ARoleChangeKeepsTheSessionsAndDeactivationEndsThem) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    sign_in(db(), id);
    const std::string hash_before = column(id, "password_hash");
    EXPECT_EQ(users.update(id, UserInput{"clerk2", "", "operator", true, ""}).username, "clerk2");
    EXPECT_EQ(sessions_of(id), 1);
    EXPECT_EQ(column(id, "password_hash"), hash_before);
    EXPECT_FALSE(users.get(id).must_change_password);

    EXPECT_FALSE(users.update(id, UserInput{"clerk2", "", "operator", false, ""}).active);
    EXPECT_EQ(sessions_of(id), 0);
    const std::string sid = std::to_string(id);
    EXPECT_EQ(audit_rows("user"), (Rows{"update|system|" + sid + R"(|clerk2|{"role":"operator","active":true})",
                                        "role_change|system|" + sid + R"(|clerk2|{"from":"viewer","to":"operator"})",
                                        "update|system|" + sid + R"(|clerk2|{"role":"operator","active":false})"}));

    EXPECT_EQ(app_error_of([&] { users.update(id, UserInput{"admin", "", "viewer", true, ""}); }),
              "DUPLICATE_CODE 用户名已存在: admin");
    EXPECT_EQ(app_error_of([&] { users.update(9999, UserInput{"x", "", "viewer", true, ""}); }),
              "NOT_FOUND 用户不存在或已删除");
}

TEST_F(Users, RemoveMarksTheUserDeletedEndsItsSessionsAndKeepsItsNameTaken) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    sign_in(db(), id);
    users.remove(id);
    EXPECT_EQ(column(id, "is_deleted"), "1");
    EXPECT_EQ(sessions_of(id), 0);
    EXPECT_EQ(audit_rows("user"), Rows{"delete|system|" + std::to_string(id) + "|clerk|"});
    EXPECT_EQ(app_error_of([&] { users.remove(id); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.remove(9999); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.get(id); }), "NOT_FOUND 用户不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.find_by_username("clerk"); }), "NOT_FOUND 用户不存在: clerk");
    EXPECT_EQ(users.list().size(), 1u);
    EXPECT_EQ(app_error_of([&] { users.update(id, UserInput{"clerk", "", "viewer", true, ""}); }),
              "NOT_FOUND 用户不存在或已删除");
}

TEST_F(Users, SetPasswordRequiresAChangeOnlyOfAUserWhoHadNone) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    sign_in(db(), id);
    EXPECT_EQ(app_error_of([&] { users.set_password(id, "short", true); }), "INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(app_error_of([&] { users.set_password(9999, "password-1", true); }), "NOT_FOUND 用户不存在或已删除");

    exec("UPDATE app_user SET failed_count = 5, locked_until = datetime('now', 'localtime', '+10 minutes') WHERE id = " +
         std::to_string(id) + ";");
    users.set_password(id, "password-1", true);
    EXPECT_EQ(column(id, "must_change_password || '|' || failed_count || '|' || locked_until"), "1|0|");
    EXPECT_EQ(sessions_of(id), 0);
    users.set_password(id, "password-2", true);
    EXPECT_EQ(column(id, "must_change_password"), "0");
    exec("UPDATE app_user SET must_change_password = 1 WHERE id = " + std::to_string(id) + ";");
    users.set_password(id, "password-3", false);
    EXPECT_EQ(column(id, "must_change_password"), "0");
    const std::string sid = std::to_string(id);
    EXPECT_EQ(audit_rows("user"), Rows(3, "set_password|system|" + sid + "|" + sid + "|管理员重置口令"));
}

TEST_F(Users, ChangingOnesPasswordNeedsTheOldOneAndEndsEverySession) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    exec("UPDATE app_user SET must_change_password = 1 WHERE id = " + std::to_string(id) + ";");
    sign_in(db(), id);
    sign_in(db(), id);
    const std::string before = column(id, "password_hash");

    EXPECT_EQ(app_error_of([&] { users.change_password(id, "old-password", "1234567"); }),
              "INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(app_error_of([&] { users.change_password(id, "not-the-old-one", "new-password"); }),
              "INVALID_CREDENTIALS 原口令不正确");
    EXPECT_EQ(column(id, "password_hash"), before);
    EXPECT_EQ(sessions_of(id), 2);

    users.change_password(id, "old-password", "new-password");
    EXPECT_EQ(sessions_of(id), 0);
    EXPECT_EQ(column(id, "must_change_password"), "0");
    EXPECT_TRUE(verify_password(column(id, "password_hash"), "new-password"));
    EXPECT_EQ(audit_rows("user"), Rows{"change_password|system|" + std::to_string(id) + "|clerk|口令已修改"});
    EXPECT_EQ(app_error_of([&] { users.change_password(9999, "x", "new-password"); }), "NOT_FOUND 用户不存在或已删除");
}

}  // namespace
}  // namespace vantri::test
