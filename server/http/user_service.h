// User accounts of the app_user table: login with a per-account failure count and timed
// lock, creation, change, soft deletion, and setting or changing passwords. Deleted rows
// are invisible to every read, but their user names stay taken. Passwords are stored
// only as Argon2id hashes (password_hash.h); an empty hash means the user has no password
// yet and cannot log in.
//
// The built-in administrator is user 1, "admin": it cannot be deleted, deactivated, given
// another role or renamed (standalone entry finds the owner by that name).
//
// Every change is audited inside its own write transaction. Argon2 work (hashing a new
// password, verifying one) never runs inside a transaction and takes a slot of the
// process's password work limit (password_work_limit.h); a login also takes a place in
// its line. A login under an unknown name verifies the password against a decoy hash of
// the service's cost, so that the answer's time does not tell which names exist. A password check reads the
// stored hash, verifies it with no transaction open, then applies the outcome in a short
// write transaction that re-reads the user and verifies again if the hash changed
// meanwhile; checks of one user name run one at a time, so the failure count and the
// lock are exact. Checks run in this order, the first failure winning: input, password
// length, hashing, then in the transaction existence, built-in administrator rules,
// user-name uniqueness, role lookup. Every change of a password, deactivation or deletion
// ends the user's sessions, and for the built-in administrator its remember-me token.
#pragma once

#include "core/db/db.h"
#include "http/keyed_mutex.h"
#include "http/password_hash.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

inline constexpr std::int64_t kBuiltinAdminId = 1;
inline constexpr std::string_view kBuiltinAdminName = "admin";

struct UserRow {
    std::int64_t id = 0;
    std::string username;
    std::string display_name;
    std::string role;  // role code: "admin", "operator", "viewer", ...
    bool active = false;
    bool must_change_password = false;
    std::string created_at;
    std::string updated_at;
};

// What an administrator sends to create or change a user. An empty password keeps the
// current one on change.
struct UserInput {
    std::string username;
    std::string display_name;
    std::string role;
    bool active = true;
    std::string password;
};

class UserService {
public:
    // Failed logins in a row that lock an account, and the length of a lock.
    static constexpr int kLockThreshold = 5;
    static constexpr int kLockMinutes = 15;

    // `hashing` is the cost of the passwords this service hashes; stored hashes verify
    // with the cost written in them.
    explicit UserService(Db& db, const PasswordHashParams& hashing = {}) : db_(db), hashing_(hashing) {}

    // Checks a login and writes its audit rows ("login", "login_failed",
    // "account_locked", entity "auth"). LOGIN_BUSY "登录繁忙，请稍后重试" when the password
    // work line is full (nothing written). Unknown, inactive or deleted users and wrong
    // passwords raise INVALID_CREDENTIALS "用户名或口令错误"; the fifth wrong password in a
    // row locks the account for 15 minutes, and while a lock lasts every attempt raises
    // ACCOUNT_LOCKED "账号已锁定，请 <minutes> 分钟后再试" without checking the password.
    // The count, lock and audit rows are committed before either error is raised.
    UserRow authenticate(std::string_view username, std::string_view password, std::string_view client_address);

    // The owner's change, checked in this order: the new password's length
    // (INVALID_PASSWORD), the user (NOT_FOUND "用户不存在或已删除"), the old password, and only
    // then the new hash. A wrong old password counts as a failed login of the user, with
    // the same audit rows and lock: INVALID_CREDENTIALS "原口令不正确", or ACCOUNT_LOCKED
    // at the fifth in a row and while the lock lasts (the old password is then not
    // checked). Clears the must-change flag and the lock.
    void change_password(std::int64_t id, std::string_view old_password, std::string_view new_password,
                         std::string_view client_address);

    // A new user (a password is required); INVALID_INPUT, INVALID_ROLE, INVALID_PASSWORD,
    // DUPLICATE_CODE "用户名已存在: <name>" (deleted users' names included).
    UserRow create(const UserInput& input);

    // Writes the fields of a change: those with a base in `base` (the user name, display
    // name, role and active state the page showed, http/form_base.h) only where the
    // page's user changed them, against the user as stored now (VERSION_CONFLICT, nothing
    // written, where it changed meanwhile); the rest as given. A password set here must be
    // changed by its owner at the next login and unlocks the account. Errors as create,
    // plus NOT_FOUND and USER_PROTECTED (checked on the settled fields).
    UserRow update(std::int64_t id, const UserInput& input, const nlohmann::json& base = nlohmann::json::object());

    // USER_PROTECTED for user 1; NOT_FOUND "记录不存在或已删除" for no live user.
    void remove(std::int64_t id);

    // An administrator's reset (command line, standalone local password). With
    // `require_change_if_unset` a user who had no password must change the new one at
    // the next login; otherwise the must-change flag is cleared.
    void set_password(std::int64_t id, std::string_view password, bool require_change_if_unset);

    // NOT_FOUND "用户不存在或已删除".
    UserRow get(std::int64_t id) const;
    // Exact, case-sensitive name; NOT_FOUND "用户不存在: " + name.
    UserRow find_by_username(std::string_view username) const;
    // Whether the live user has a non-empty password hash.
    bool has_password(std::int64_t id) const;
    // Every live user (active or not), by id.
    std::vector<UserRow> list() const;

private:
    // A hash of the service's cost that no password is checked to match; made once.
    const std::string& decoy_hash();

    Db& db_;
    PasswordHashParams hashing_;
    KeyedMutex name_locks_;  // password checks, by user name
    std::once_flag decoy_once_;
    std::string decoy_hash_;
};

}  // namespace vantri
