// User accounts on a migrated database: the login check with its failure count, lock and
// audit rows; creating, changing and deleting users; the built-in administrator's
// protection; setting and changing passwords and the sessions they end. Users that only
// need a password get a cheaply hashed one; the production hashing runs where the
// service itself hashes.
#include "http/user_service.h"

#include "core/role_permissions.h"
#include "http/password_hash.h"
#include "http/password_work_limit.h"
#include "support/accounts.h"
#include "support/app_error_of.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantri::test {
namespace {

using Rows = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the tests start from their own migrated
// database and do not see one another's users, sessions or audit rows.
class Users : public ::testing::Test {
protected:
    void SetUp() override { load_role_permissions(db()); }

    Db& db() { return mdb.db(); }
    void exec(const std::string& sql) { sql_write(db(), sql); }
    std::int64_t number(const std::string& sql) const { return mdb.query_int(sql); }
    std::string text(const std::string& sql) const { return mdb.query_text(sql); }
    // The name is pasted into the SELECT, so it can be an expression as well: "failed_count || '|'
    // || locked_until" reads two columns in one go and gives "0|" for a cleared account.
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
    // Puts the password hash straight into the database, past the service. No audit row arises
    // from it, so the tests can compare the whole audit list with what the service wrote.
    std::int64_t user_with_password(const std::string& name, const std::string& password,
                                    const std::string& role = "operator") {
        const std::int64_t id = add_user(db(), name, role);
        plant_password(db(), id, password);
        return id;
    }
    // Gives the code and text of the refusal, or an empty string when the login succeeds; the
    // returned user row is dropped.
    std::string login_error(const std::string& name, const std::string& password,
                            const std::string& address = "10.0.0.7") {
        return app_error_of([&] { users.authenticate(name, password, address); });
    }

    // Has to stay above `users`: members are built in the order of declaration, and the service is
    // given this database. They are destroyed the other way round, so the database outlives the
    // service.
    MigratedDb mdb;
    // With kQuickPasswordHash the hashes made by the service are cheap too, which the create and
    // update tests see in the m=8,t=1,p=1 prefix.
    UserService users{mdb.db(), kQuickPasswordHash};
};

const std::string kLocked15 = "ACCOUNT_LOCKED 账号已锁定，请 15 分钟后再试";
const std::string kBadLogin = "INVALID_CREDENTIALS 用户名或口令错误";

TEST_F(Users, FourWrongPasswordsFailAndTheFifthLocksTheAccountForFifteenMinutes) {
    const std::int64_t id = user_with_password("clerk", "right-password");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(login_error("clerk", "wrong-password"), kBadLogin) << i;
    // The attempt that reaches five is itself answered with the lock, not with the usual
    // wrong-password text.
    EXPECT_EQ(login_error("clerk", "wrong-password"), kLocked15);
    EXPECT_EQ(column(id, "failed_count"), "5");
    // The lock is stored as local time in a text form that sorts by time. The range of a minute
    // leaves room for the seconds that pass between the lock and this query.
    EXPECT_EQ(number("SELECT locked_until BETWEEN datetime('now', 'localtime', '+14 minutes') AND "
                     "datetime('now', 'localtime', '+15 minutes') FROM app_user WHERE username = 'clerk';"),
              1);

    // The right password during the lock is not even checked.
    EXPECT_EQ(login_error("clerk", "right-password"), kLocked15);
    // Still five: an attempt during the lock does not raise the count, and the right password does
    // not reset it.
    EXPECT_EQ(column(id, "failed_count"), "5");

    const std::string who = "clerk|" + std::to_string(id) + "|clerk|";
    // Seven rows in order: five wrong passwords, the lock written right after the fifth, and the
    // attempt made during the lock, which is logged as a failure with the remaining time in place
    // of the address.
    Rows expected(5, "login_failed|" + who + "口令错误（来源 10.0.0.7）");
    expected.push_back("account_locked|" + who + "口令错误连续 5 次，锁定 15 分钟");
    expected.push_back("login_failed|" + who + "账号锁定，剩余 15 分钟");
    EXPECT_EQ(audit_rows("auth"), expected);
}

TEST_F(Users, AfterALockRunsOutOneWrongPasswordLocksAgainAndTheRightOneClearsIt) {
    const std::int64_t id = user_with_password("clerk", "right-password");
    // Leaves the count at 5 and puts the end of the lock one second into the past. A lapsed lock
    // does not reset the count, so one more failure makes 6 and locks again at once.
    const std::string lapsed = "UPDATE app_user SET failed_count = 5, locked_until = datetime('now', 'localtime', "
                               "'-1 seconds') WHERE username = 'clerk';";
    exec(lapsed);
    EXPECT_EQ(login_error("clerk", "wrong-password"), kLocked15);
    EXPECT_EQ(column(id, "failed_count"), "6");

    exec(lapsed);
    const UserRow row = users.authenticate("clerk", "right-password", "10.0.0.7");
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.role, "operator");
    // A successful login sets the count to zero and empties the lock time.
    EXPECT_EQ(column(id, "failed_count || '|' || locked_until"), "0|");
    EXPECT_EQ(audit_rows("auth").back(), "login|clerk|" + std::to_string(id) + "|clerk|10.0.0.7");
}

TEST_F(Users, TheRemainingLockIsReportedInWholeMinutesRoundedUp) {
    user_with_password("clerk", "right-password");
    // Rounding up gives 1 minute for 30 seconds and 2 for 75. It also keeps the result steady when
    // a second passes between the update and the login: 599 seconds are still 10 minutes.
    for (const auto& [offset, minutes] : std::vector<std::pair<std::string, std::string>>{
             {"+30 seconds", "1"}, {"+75 seconds", "2"}, {"+600 seconds", "10"}}) {
        exec("UPDATE app_user SET locked_until = datetime('now', 'localtime', '" + offset + "') WHERE username = 'clerk';");
        EXPECT_EQ(login_error("clerk", "right-password"), "ACCOUNT_LOCKED 账号已锁定，请 " + minutes + " 分钟后再试");
    }
}

TEST_F(Users, UnknownInactiveAndDeletedUsersFailWithoutBeingCounted) {
    const std::int64_t idle = user_with_password("idle", "right-password");
    const std::int64_t gone = user_with_password("gone", "right-password");
    // The inactive and the deleted user both have the right password, so the refusals below are
    // due to their state alone. They get the same text as an unknown name, and the answer does not
    // tell which names exist.
    exec("UPDATE app_user SET status = 0 WHERE username = 'idle'; UPDATE app_user SET is_deleted = 1 WHERE username = 'gone';");
    const std::string long_name(100, 'n');
    EXPECT_EQ(login_error("nobody", "whatever-1"), kBadLogin);
    EXPECT_EQ(login_error("idle", "right-password"), kBadLogin);
    // An empty address leaves the source out of the audit detail, as the third row below shows.
    EXPECT_EQ(login_error("gone", "right-password", ""), kBadLogin);
    EXPECT_EQ(login_error("", "whatever-1"), kBadLogin);
    EXPECT_EQ(login_error(long_name, "whatever-1"), kBadLogin);
    EXPECT_EQ(column(idle, "failed_count"), "0");
    EXPECT_EQ(column(gone, "failed_count"), "0");

    const std::string cut(64, 'n');
    // The rows carry user id 0 even for the inactive and the deleted user. An empty name is
    // replaced by a placeholder, and the name of 100 characters is cut to 64.
    EXPECT_EQ(audit_rows("auth"), (Rows{"login_failed|nobody|0|nobody|口令错误（来源 10.0.0.7）",
                                        "login_failed|idle|0|idle|口令错误（来源 10.0.0.7）",
                                        "login_failed|gone|0|gone|口令错误",
                                        "login_failed|（空用户名）|0|（空用户名）|口令错误（来源 10.0.0.7）",
                                        "login_failed|" + cut + "|0|" + cut + "|口令错误（来源 10.0.0.7）"}));
}

TEST_F(Users, EveryLoginCostsOnePasswordComputationWhetherTheNameExistsOrNot) {
    user_with_password("clerk", "right-password");
    user_with_password("idle", "right-password");
    user_with_password("gone", "right-password");
    // This user has no password hash to check against, yet the login has to cost one computation
    // all the same.
    add_user(db(), "unset", "operator");
    exec("UPDATE app_user SET status = 0 WHERE username = 'idle'; UPDATE app_user SET is_deleted = 1 WHERE username = 'gone';");
    login_error("nobody", "whatever-1");  // makes the decoy hash once
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clerk", "right-password"}, {"clerk", "wrong-password"}, {"nobody", "whatever-1"},
        {"idle", "right-password"}, {"gone", "right-password"},   {"unset", "whatever-1"},
        {"", "whatever-1"}};
    for (const auto& [name, password] : cases) {
        // The counter belongs to the shared work limit and keeps growing across logins, so the
        // difference is what counts. If a case cost nothing, the quicker answer would give away
        // that the name is unknown or has no usable password.
        const std::int64_t before = password_work_limit().taken();
        login_error(name, password);
        EXPECT_EQ(password_work_limit().taken() - before, 1) << name << " / " << password;
    }
}

TEST_F(Users, CreateChecksInOrderAndStoresOnlyAHash) {
    // A user marked as deleted, whose name must still be refused as taken in the last case below.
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
    // The built-in administrator and the deleted user; the refused inputs have added no row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM app_user;"), 2);
    EXPECT_TRUE(audit_rows("user").empty());

    const UserRow row = users.create(UserInput{"clerk", "店员", "operator", false, "password-1"});
    EXPECT_EQ(row.username, "clerk");
    EXPECT_EQ(row.display_name, "店员");
    EXPECT_EQ(row.role, "operator");
    EXPECT_FALSE(row.active);
    // A password given at creation does not have to be changed at the first login, unlike one set
    // by a later update.
    EXPECT_FALSE(row.must_change_password);
    EXPECT_EQ(row.created_at, row.updated_at);
    const std::string hash = column(row.id, "password_hash");
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << hash;
    // No signed-in user is set up in this test, and the service records "system" as the author.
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

    // The display name is not protected. The audit list holds this one change, which also shows
    // that the refused ones above wrote no row.
    EXPECT_EQ(users.update(1, UserInput{"admin", "老板", "admin", true, ""}).display_name, "老板");
    EXPECT_EQ(audit_rows("user"), Rows{R"(update|system|1|admin|{"role":"admin","active":true})"});
}

TEST_F(Users, UpdateWithAPasswordForcesAChangeUnlocksAndEndsTheSessions) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    // Starts from a locked account with two sessions, so that one update has something to clear in
    // both places.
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
    // One call writes two rows: the update with the new values, then a role change with the old
    // and new role. The new password shows up in neither.
    EXPECT_EQ(audit_rows("user"), (Rows{"update|system|" + std::to_string(id) + R"(|clerk|{"role":"viewer","active":true})",
                                        "role_change|system|" + std::to_string(id) +
                                            R"(|clerk|{"from":"operator","to":"viewer"})"}));
}

TEST_F(Users, ARoleChangeKeepsTheSessionsAndDeactivationEndsThem) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    sign_in(db(), id);
    const std::string hash_before = column(id, "password_hash");
    // The empty password field means that the password stays as it is: the hash is compared below,
    // and no change is demanded.
    EXPECT_EQ(users.update(id, UserInput{"clerk2", "", "operator", true, ""}).username, "clerk2");
    EXPECT_EQ(sessions_of(id), 1);
    EXPECT_EQ(column(id, "password_hash"), hash_before);
    EXPECT_FALSE(users.get(id).must_change_password);

    EXPECT_FALSE(users.update(id, UserInput{"clerk2", "", "operator", false, ""}).active);
    EXPECT_EQ(sessions_of(id), 0);
    const std::string sid = std::to_string(id);
    // The second update keeps the role, so it adds an update row but no role_change row; that
    // makes three rows for two calls.
    EXPECT_EQ(audit_rows("user"), (Rows{"update|system|" + sid + R"(|clerk2|{"role":"operator","active":true})",
                                        "role_change|system|" + sid + R"(|clerk2|{"from":"viewer","to":"operator"})",
                                        "update|system|" + sid + R"(|clerk2|{"role":"operator","active":false})"}));

    // The name belongs to the administrator. Renaming runs into the same rule as creating a user.
    EXPECT_EQ(app_error_of([&] { users.update(id, UserInput{"admin", "", "viewer", true, ""}); }),
              "DUPLICATE_CODE 用户名已存在: admin");
    EXPECT_EQ(app_error_of([&] { users.update(9999, UserInput{"x", "", "viewer", true, ""}); }),
              "NOT_FOUND 用户不存在或已删除");
}

TEST_F(Users, RemoveMarksTheUserDeletedEndsItsSessionsAndKeepsItsNameTaken) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    sign_in(db(), id);
    users.remove(id);
    // The row stays in the table with a mark, and lookups by id and by name treat the user as
    // absent from then on.
    EXPECT_EQ(column(id, "is_deleted"), "1");
    EXPECT_EQ(sessions_of(id), 0);
    EXPECT_EQ(audit_rows("user"), Rows{"delete|system|" + std::to_string(id) + "|clerk|"});
    // Deleting twice gives the same answer as an id that never existed.
    EXPECT_EQ(app_error_of([&] { users.remove(id); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.remove(9999); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.get(id); }), "NOT_FOUND 用户不存在或已删除");
    EXPECT_EQ(app_error_of([&] { users.find_by_username("clerk"); }), "NOT_FOUND 用户不存在: clerk");
    // The one that remains is the built-in administrator.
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
    // The third argument asks for a change at the next login, and this user had no password yet,
    // so the mark is set. The call also clears the count and the lock and ends the session.
    users.set_password(id, "password-1", true);
    EXPECT_EQ(column(id, "must_change_password || '|' || failed_count || '|' || locked_until"), "1|0|");
    EXPECT_EQ(sessions_of(id), 0);
    // The same argument has no effect now, because the user already has a password: the mark from
    // the first call goes back to 0.
    users.set_password(id, "password-2", true);
    EXPECT_EQ(column(id, "must_change_password"), "0");
    // Sets the mark by hand, so that the next call has to clear it and the 0 is not just left
    // over.
    exec("UPDATE app_user SET must_change_password = 1 WHERE id = " + std::to_string(id) + ";");
    users.set_password(id, "password-3", false);
    EXPECT_EQ(column(id, "must_change_password"), "0");
    const std::string sid = std::to_string(id);
    // Three equal rows for the three successful calls; the two refused ones left none. The fourth
    // field holds the id as text here, not the user name.
    EXPECT_EQ(audit_rows("user"), Rows(3, "set_password|system|" + sid + "|" + sid + "|管理员重置口令"));
}

TEST_F(Users, ChangingOnesPasswordNeedsTheOldOneAndEndsEverySession) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    exec("UPDATE app_user SET must_change_password = 1 WHERE id = " + std::to_string(id) + ";");
    sign_in(db(), id);
    sign_in(db(), id);
    const std::string before = column(id, "password_hash");
    const auto change_error = [&](std::int64_t user, const std::string& old_password, const std::string& new_password) {
        return app_error_of([&] { users.change_password(user, old_password, new_password, "10.0.0.7"); });
    };

    // The new password's length comes first, then the user, then the old password.
    EXPECT_EQ(change_error(9999, "x", "1234567"), "INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(change_error(id, "old-password", "1234567"), "INVALID_PASSWORD 口令长度应为 8–128 个字符");
    EXPECT_EQ(change_error(9999, "x", "new-password"), "NOT_FOUND 用户不存在或已删除");
    EXPECT_EQ(change_error(id, "not-the-old-one", "new-password"), "INVALID_CREDENTIALS 原口令不正确");
    // After the refusals the password and both sessions are unchanged. The failure count is 1,
    // because just the wrong old password counts, not a new one that is too short.
    EXPECT_EQ(column(id, "password_hash"), before);
    EXPECT_EQ(sessions_of(id), 2);
    EXPECT_EQ(column(id, "failed_count"), "1");

    users.change_password(id, "old-password", "new-password", "10.0.0.7");
    // Both sessions end, so the user has to sign in again with the new password.
    EXPECT_EQ(sessions_of(id), 0);
    // Changing the password clears the demand for a change as well as the failure counted above.
    EXPECT_EQ(column(id, "must_change_password || '|' || failed_count"), "0|0");
    EXPECT_TRUE(verify_password(column(id, "password_hash"), "new-password"));
    EXPECT_EQ(audit_rows("user"), Rows{"change_password|system|" + std::to_string(id) + "|clerk|口令已修改"});
}

TEST_F(Users, WrongOldPasswordsCountAsFailedLoginsAndLockTheAccount) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    const auto change_error = [&](const std::string& old_password) {
        return app_error_of([&] { users.change_password(id, old_password, "new-password", "10.0.0.7"); });
    };
    EXPECT_EQ(login_error("clerk", "wrong-password"), kBadLogin);
    // Starts at 2 because the failed login before it was the first: logins and password changes
    // share one count, so the next wrong old password is the fifth and locks.
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(change_error("wrong-password"), "INVALID_CREDENTIALS 原口令不正确") << i;
    EXPECT_EQ(change_error("wrong-password"), kLocked15);
    // While the lock lasts neither the right old password nor a login is checked.
    EXPECT_EQ(change_error("old-password"), kLocked15);
    EXPECT_EQ(login_error("clerk", "old-password"), kLocked15);
    // The right old password was offered during the lock, so this shows that the change really did
    // not happen.
    EXPECT_TRUE(verify_password(column(id, "password_hash"), "old-password"));
    EXPECT_EQ(column(id, "failed_count"), "5");

    const std::string who = "clerk|" + std::to_string(id) + "|clerk|";
    Rows expected(5, "login_failed|" + who + "口令错误（来源 10.0.0.7）");
    expected.push_back("account_locked|" + who + "口令错误连续 5 次，锁定 15 分钟");
    // Two rows for the attempts during the lock, one from the password change and one from the
    // login, with the same wording.
    expected.insert(expected.end(), 2, "login_failed|" + who + "账号锁定，剩余 15 分钟");
    EXPECT_EQ(audit_rows("auth"), expected);
    EXPECT_TRUE(audit_rows("user").empty());
}

TEST_F(Users, ParallelWrongPasswordsCountExactlyFiveFailuresAndLock) {
    const std::int64_t id = user_with_password("clerk", "right-password");
    // Sized before the threads start and not resized afterwards; each thread writes its own
    // element, so no mutex is needed.
    std::vector<std::string> errors(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        threads.emplace_back([&, i] { errors[i] = login_error("clerk", "wrong-password-" + std::to_string(i)); });
    }
    for (auto& t : threads) t.join();
    // The threads finish in no fixed order. Sorted, "ACCOUNT_LOCKED" comes before
    // "INVALID_CREDENTIALS": one lock answer is for the fifth failure, the other for the attempt
    // that came after it.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (Rows{kLocked15, kLocked15, kBadLogin, kBadLogin, kBadLogin, kBadLogin}));
    EXPECT_EQ(column(id, "failed_count"), "5");
    // The sixth attempt is logged as login_failed too, but its detail begins with the lock text,
    // so the pattern leaves it out and five remain.
    EXPECT_EQ(number("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND detail LIKE '口令错误%';"), 5);
    EXPECT_EQ(number("SELECT COUNT(*) FROM audit_log WHERE action = 'account_locked';"), 1);
}

// A check verifies with no transaction open, so the account may change between the
// verification and the write that settles it: the settling write sees the change. The
// test holds every slot of the password work limit to stop the check between the two.
TEST_F(Users, ALoginSettlesAgainstTheAccountAsItIsWhenTheCheckEnds) {
    const std::int64_t id = user_with_password("clerk", "old-password");
    // In the first case the old password was verified against a hash that is gone by then, so the
    // login counts as one failure. In the second the lock is found at the end and the count stays
    // at 5.
    const struct {
        const char* meanwhile;
        std::string sql;
        std::string error;
        std::string failed_count;
    } cases[] = {
        {"the password was reset", "UPDATE app_user SET password_hash = '" + quick_password_hash("new-password") + "';",
         kBadLogin, "1"},
        {"the account was locked",
         "UPDATE app_user SET failed_count = 5, locked_until = datetime('now', 'localtime', '+10 minutes');",
         "ACCOUNT_LOCKED 账号已锁定，请 10 分钟后再试", "5"},
    };
    for (const auto& c : cases) {
        // Puts the account back to the old password without failures, so the second case does not
        // inherit the changes of the first.
        exec("UPDATE app_user SET password_hash = '" + quick_password_hash("old-password") +
             "', failed_count = 0, locked_until = '';");
        // The slots are kept behind one pointer so that a single reset below releases them
        // together.
        auto slots = std::make_unique<std::vector<std::unique_ptr<PasswordWorkLimit::Slot>>>();
        for (int i = 0; i < password_work_limit().slots(); ++i) {
            slots->push_back(std::make_unique<PasswordWorkLimit::Slot>(password_work_limit()));
        }
        std::string error;
        std::thread login([&] { error = login_error("clerk", "old-password"); });
        while (password_work_limit().waiting() == 0) std::this_thread::yield();  // read the old hash, waits to verify
        // Runs while the login waits for a slot. Releasing the slots first would let the login
        // finish against the unchanged account.
        exec(c.sql);
        slots.reset();
        // Joining comes before `error` is read, because the other thread writes it.
        login.join();
        EXPECT_EQ(error, c.error) << c.meanwhile;
        EXPECT_EQ(column(id, "failed_count"), c.failed_count) << c.meanwhile;
    }
    // Neither case may leave a successful login in the audit log, although the password was right
    // when the login began.
    EXPECT_EQ(number("SELECT COUNT(*) FROM audit_log WHERE action = 'login';"), 0);
}

// Each way to set the built-in administrator's password ends its remember-me token with its
// sessions, and the audit row of the change says so; another user's change leaves the token.
TEST_F(Users, APasswordChangeOrResetOfTheAdministratorEndsItsRememberMeToken) {
    // Gives the administrator a known password, which the "change" case has to present as the old
    // one.
    plant_password(db(), kBuiltinAdminId, "old-password");
    const std::int64_t clerk = user_with_password("clerk", "old-password");
    const struct {
        const char* what;
        std::int64_t user;
        std::function<void()> change;
        std::string audit;  // "entity|action|entity_no|detail"
    } cases[] = {
        {"change", kBuiltinAdminId, [&] { users.change_password(kBuiltinAdminId, "old-password", "old-password", ""); },
         "user|change_password|admin|口令已修改，已清除本机免输凭据"},
        {"reset", kBuiltinAdminId, [&] { users.set_password(kBuiltinAdminId, "old-password", true); },
         "user|set_password|1|管理员重置口令，已清除本机免输凭据"},
        {"update", kBuiltinAdminId, [&] { users.update(kBuiltinAdminId, UserInput{"admin", "", "admin", true, "old-password"}); },
         R"(user|update|admin|{"role":"admin","active":true,"remember_cleared":true})"},
        {"another user", clerk, [&] { users.set_password(clerk, "old-password", false); },
         "user|set_password|" + std::to_string(clerk) + "|管理员重置口令"},
    };
    for (const auto& c : cases) {
        // Deleting first leaves exactly one token at the start of each case, whether or not the
        // case before it removed its own.
        exec("DELETE FROM local_remember_token; INSERT INTO local_remember_token (token_hash, issued_at, expires_at, "
             "last_used_at) VALUES ('h', datetime('now'), datetime('now', '+30 days'), datetime('now'));");
        // Signs in the user whose password changes, so there is a session to end when the count is
        // checked below.
        sign_in(db(), c.user);
        c.change();
        EXPECT_EQ(sessions_of(c.user), 0) << c.what;
        EXPECT_EQ(number("SELECT COUNT(*) FROM local_remember_token;"), c.user == kBuiltinAdminId ? 0 : 1) << c.what;
        // Takes the newest row alone, because the rows of the earlier cases stay in the log.
        EXPECT_EQ(text("SELECT entity || '|' || action || '|' || entity_no || '|' || detail FROM audit_log "
                       "ORDER BY id DESC LIMIT 1;"),
                  c.audit)
            << c.what;
        // Covers both users and sets "old-password" again, so each case starts with a known
        // password whatever the one before it did.
        exec("UPDATE app_user SET password_hash = '" + quick_password_hash("old-password") + "';");
    }
    // Without a token to end, the audit row is the plain one.
    exec("DELETE FROM local_remember_token;");
    users.set_password(kBuiltinAdminId, "old-password", false);
    EXPECT_EQ(audit_rows("user").back(), "set_password|system|1|1|管理员重置口令");
}

}  // namespace
}  // namespace vantri::test
