#include "http/user_service.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/soft_delete.h"
#include "core/db/stmt.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "core/text/time_text.h"
#include "core/text/utf8_text.h"
#include "http/form_base.h"
#include "http/password_hash.h"
#include "http/password_work_limit.h"
#include "http/remember_token.h"

#include <sqlite3.h>

#include <functional>
#include <optional>

namespace vantri {

namespace {

constexpr std::string_view kUserColumns =
    R"(SELECT u.id, u.username, u.display_name, r.code, u.status, u.must_change_password, u.created_at, u.updated_at)";
constexpr std::string_view kUserFrom = R"( FROM app_user u JOIN app_role r ON r.id = u.role_id)";
constexpr std::size_t kAuditActorBytes = 64;

std::string user_query(std::string_view extra_columns, std::string_view where) {
    std::string sql(kUserColumns);
    sql += extra_columns;
    sql += kUserFrom;
    sql += where;
    return sql;
}

UserRow read_user(const Stmt& stmt) {
    return UserRow{stmt.column_int(0),      stmt.column_text(1),      stmt.column_text(2), stmt.column_text(3),
                   stmt.column_int(4) != 0, stmt.column_int(5) != 0, stmt.column_text(6), stmt.column_text(7)};
}

void validate_input(const UserInput& input) {
    if (input.username.empty()) throw AppError("INVALID_INPUT", "用户名不能为空");
    if (!role_exists(input.role)) throw AppError("INVALID_ROLE", "角色不存在: " + input.role);
}

// A new password is checked for its length before it is hashed. Every hash and every
// verification takes a slot of the process's password work limit.
std::string hash_new_password(std::string_view password, const PasswordHashParams& cost) {
    require_password_length(password);
    const PasswordWorkLimit::Slot slot(password_work_limit());
    return hash_password(password, cost);
}

// The live user; NOT_FOUND "用户不存在或已删除" when there is none.
UserRow live_user(sqlite3* conn, std::int64_t id) {
    Stmt stmt(conn, user_query("", R"( WHERE u.id = ? AND u.is_deleted = 0 LIMIT 1;)"));
    stmt.bind_int(1, id);
    if (!stmt.step()) throw AppError("NOT_FOUND", "用户不存在或已删除");
    return read_user(stmt);
}

// User names are unique over every row, deleted ones included.
void ensure_username_free(sqlite3* conn, const std::string& username, std::int64_t id) {
    Stmt stmt(conn, R"(SELECT 1 FROM app_user WHERE username = ? AND id <> ? LIMIT 1;)");
    stmt.bind_text(1, username).bind_int(2, id);
    if (stmt.step()) throw AppError("DUPLICATE_CODE", "用户名已存在: " + username);
}

std::int64_t role_id(sqlite3* conn, const std::string& role) {
    Stmt stmt(conn, R"(SELECT id FROM app_role WHERE code = ?;)");
    stmt.bind_text(1, role);
    if (!stmt.step()) throw AppError("INVALID_ROLE", "角色不存在: " + role);
    return stmt.column_int(0);
}

// Ends every way in that the user's password opened: its sessions and, for the built-in
// administrator, the remember-me token of standalone entry. Whether a token was ended.
bool end_sign_ins(sqlite3* conn, std::int64_t id) {
    Stmt(conn, R"(DELETE FROM app_session WHERE user_id = ?;)").bind_int(1, id).run();
    return id == kBuiltinAdminId && delete_local_remember_tokens(conn);
}

// The detail of a password's audit row, noting an ended remember-me token.
std::string password_detail(std::string_view detail, bool remember_ended) {
    std::string text(detail);
    if (remember_ended) text += "，已清除本机免输凭据";
    return text;
}

// Stores the owner's or an administrator's new password hash, unlocks the account and
// ends the user's sign-ins (whether a remember-me token was ended). With
// `require_change_if_unset` a user who had no password must change the new one (the CASE
// reads the row before the update); otherwise the must-change flag is cleared.
bool store_password(sqlite3* conn, std::int64_t id, const std::string& hash, bool require_change_if_unset) {
    const Stamp stamp = current_stamp();
    Stmt(conn, require_change_if_unset
                   ? R"(UPDATE app_user SET password_hash = ?, must_change_password = CASE WHEN password_hash = '' THEN 1 ELSE 0 END,
  failed_count = 0, locked_until = '', updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;)"
                   : R"(UPDATE app_user SET password_hash = ?, must_change_password = 0,
  failed_count = 0, locked_until = '', updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;)")
        .bind_text(1, hash)
        .bind_text(2, stamp.at)
        .bind_text(3, stamp.by)
        .bind_int(4, id)
        .run();
    return end_sign_ins(conn, id);
}

// A view without data would bind NULL, which matches no name.
std::string_view text_or_empty(std::string_view text) { return text.data() == nullptr ? std::string_view("") : text; }

// The account a password check is for: the name typed at a login, or a signed-in user's id.
struct Account {
    std::string_view username;
    std::int64_t id = 0;
};

// What a password check reads of the live user.
struct Credentials {
    UserRow user;
    std::string hash;
    std::int64_t failed_count = 0;
    std::int64_t lock_minutes = 0;  // of a lock still running, in whole minutes rounded up
};

std::optional<Credentials> read_credentials(sqlite3* conn, const Account& account) {
    Stmt stmt(conn, user_query(R"(, u.password_hash, u.failed_count,
  CAST((julianday(u.locked_until) - julianday('now', 'localtime')) * 1440 + 0.999 AS INTEGER))",
                               account.id != 0 ? R"( WHERE u.id = ? AND u.is_deleted = 0 LIMIT 1;)"
                                               : R"( WHERE u.username = ? AND u.is_deleted = 0 LIMIT 1;)"));
    if (account.id != 0) {
        stmt.bind_int(1, account.id);
    } else {
        stmt.bind_text(1, text_or_empty(account.username));
    }
    if (!stmt.step()) return std::nullopt;
    return Credentials{read_user(stmt), stmt.column_text(8), stmt.column_int(9), stmt.column_int(10)};
}

// A password checked against one stored hash; an empty hash never matches.
struct Verified {
    std::string hash;
    bool match = false;
};

// A hash to verify a password against when the account has none.
using Decoy = std::function<const std::string&()>;

// Reads the stored hash and verifies the password against it with no transaction open, so
// the writer stays free during the Argon2 computation. An unknown or inactive account, or
// one without a password, has the password verified against the decoy when there is one,
// so that it costs what a known name costs; nothing is verified for a locked account.
Verified verify_stored(const Db& db, const Account& account, std::string_view password, const Decoy& decoy) {
    std::optional<Credentials> credentials;
    db.read([&](sqlite3* conn) { credentials = read_credentials(conn, account); });
    if (credentials && credentials->user.active && credentials->lock_minutes >= 1) return {};
    if (!credentials || !credentials->user.active || credentials->hash.empty()) {
        if (decoy) {
            const std::string& hash = decoy();
            const PasswordWorkLimit::Slot slot(password_work_limit());
            verify_password(hash, password);
        }
        return {};
    }
    const PasswordWorkLimit::Slot slot(password_work_limit());
    return {credentials->hash, verify_password(credentials->hash, password)};
}

enum class Verdict {
    match,
    failure,
    locked,
    absent,  // no such user, or inactive
    stale,   // the stored hash is no longer the one verified
};

struct Settled {
    Verdict verdict = Verdict::absent;
    std::int64_t lock_minutes = 0;
    UserRow user;
};

// Settles a verified password inside the write transaction against the user as stored now:
// a running lock refuses without counting; a wrong password is counted and the fifth in a
// row locks the account. Writes the audit rows of both; an absent user, a match and a
// stale check write nothing.
Settled settle(sqlite3* conn, const Account& account, const Verified& verified, const std::string& actor,
               const std::string& source) {
    const std::optional<Credentials> credentials = read_credentials(conn, account);
    if (!credentials || !credentials->user.active) return {};
    const UserRow& user = credentials->user;
    if (credentials->lock_minutes >= 1) {
        insert_audit_row(conn, actor, "login_failed", "auth", user.id, user.username,
                         "账号锁定，剩余 " + std::to_string(credentials->lock_minutes) + " 分钟");
        return {Verdict::locked, credentials->lock_minutes, user};
    }
    if (credentials->hash != verified.hash) return {Verdict::stale, 0, user};
    if (verified.match) return {Verdict::match, 0, user};

    const std::int64_t count = credentials->failed_count + 1;
    insert_audit_row(conn, actor, "login_failed", "auth", user.id, user.username, "口令错误" + source);
    if (count < UserService::kLockThreshold) {
        Stmt(conn, R"(UPDATE app_user SET failed_count = ? WHERE id = ?;)").bind_int(1, count).bind_int(2, user.id).run();
        return {Verdict::failure, 0, user};
    }
    Stmt(conn, R"(UPDATE app_user SET failed_count = ?, locked_until = datetime('now', 'localtime', ?) WHERE id = ?;)")
        .bind_int(1, count)
        .bind_text(2, time_shift(UserService::kLockMinutes, "minutes"))
        .bind_int(3, user.id)
        .run();
    insert_audit_row(conn, actor, "account_locked", "auth", user.id, user.username,
                     "口令错误连续 " + std::to_string(UserService::kLockThreshold) + " 次，锁定 " +
                         std::to_string(UserService::kLockMinutes) + " 分钟");
    return {Verdict::locked, UserService::kLockMinutes, user};
}

// A password check to its verdict: verified outside, settled in a short write transaction
// in which `apply` does the caller's part (it sees every verdict). `on_verified` runs
// after a successful verification, before the transaction opens. A hash changed between
// the two is verified afresh, a few times at most (still stale after that, the attempt
// fails uncounted). The caller holds the account's name lock, so checks of one account
// run one at a time and the count stays exact.
template <typename OnVerified, typename Apply>
Settled check_password(Db& db, const Account& account, std::string_view password, const Decoy& decoy,
                       const std::string& actor, const std::string& source, OnVerified on_verified, Apply apply) {
    constexpr int kRounds = 3;
    Settled settled;
    for (int round = 0; round < kRounds; ++round) {
        const Verified verified = verify_stored(db, account, password, decoy);
        if (verified.match) on_verified();
        db.write([&](sqlite3* conn) {
            settled = settle(conn, account, verified, actor, source);
            apply(conn, settled);
        });
        if (settled.verdict != Verdict::stale) break;
    }
    return settled;
}

std::string audit_actor(std::string_view username) {
    return username.empty() ? std::string("（空用户名）") : std::string(utf8_prefix(username, kAuditActorBytes));
}

std::string source_note(std::string_view client_address) {
    return client_address.empty() ? std::string() : "（来源 " + std::string(client_address) + "）";
}

// The fields of a change with a base in `base` settled against the user as stored now
// (http/form_base.h); the record is named by its stored user name.
UserInput settle_user_fields(UserInput input, const UserRow& stored, const nlohmann::json& base) {
    std::string text;
    if (read_form_base(base, "username", text)) settle_form_field(input.username, text, stored.username, stored.username);
    if (read_form_base(base, "display_name", text)) {
        settle_form_field(input.display_name, text, stored.display_name, stored.username);
    }
    if (read_form_base(base, "role", text)) settle_form_field(input.role, text, stored.role, stored.username);
    bool active = false;
    if (read_form_base(base, "active", active)) settle_form_field(input.active, active, stored.active, stored.username);
    return input;
}

[[noreturn]] void raise_locked(std::int64_t minutes) {
    throw AppError("ACCOUNT_LOCKED", "账号已锁定，请 " + std::to_string(minutes) + " 分钟后再试");
}

}  // namespace

const std::string& UserService::decoy_hash() {
    std::call_once(decoy_once_, [this] {
        const PasswordWorkLimit::Slot slot(password_work_limit());
        decoy_hash_ = hash_password("decoy-password", hashing_);
    });
    return decoy_hash_;
}

UserRow UserService::authenticate(std::string_view username, std::string_view password,
                                  std::string_view client_address) {
    const std::string actor = audit_actor(username);
    const std::string source = source_note(client_address);
    const PasswordWorkLimit::Place place(password_work_limit());
    const KeyedMutex::Hold hold(name_locks_, std::string(username));
    const Settled settled = check_password(
        db_, Account{username, 0}, password, [this]() -> const std::string& { return decoy_hash(); }, actor, source,
        [] {},
        [&](sqlite3* conn, const Settled& s) {
            if (s.verdict == Verdict::absent) {
                insert_audit_row(conn, actor, "login_failed", "auth", 0, actor, "口令错误" + source);
            } else if (s.verdict == Verdict::match) {
                Stmt(conn, R"(UPDATE app_user SET failed_count = 0, locked_until = '' WHERE id = ?;)")
                    .bind_int(1, s.user.id)
                    .run();
                insert_audit_row(conn, s.user.username, "login", "auth", s.user.id, s.user.username, client_address);
            }
        });
    if (settled.verdict == Verdict::match) return settled.user;
    if (settled.verdict == Verdict::locked) raise_locked(settled.lock_minutes);
    throw AppError("INVALID_CREDENTIALS", "用户名或口令错误");
}

void UserService::change_password(std::int64_t id, std::string_view old_password, std::string_view new_password,
                                  std::string_view client_address) {
    require_password_length(new_password);
    const std::string username = get(id).username;
    const std::string actor = audit_actor(username);
    const KeyedMutex::Hold hold(name_locks_, username);
    std::string hash;  // made once the old password has verified
    const Settled settled = check_password(
        db_, Account{{}, id}, old_password, Decoy(), actor, source_note(client_address),
        [&] {
            if (hash.empty()) hash = hash_new_password(new_password, hashing_);
        },
        [&](sqlite3* conn, const Settled& s) {
            if (s.verdict != Verdict::match) return;
            const bool remember_ended = store_password(conn, id, hash, false);
            audit(conn, "change_password", "user", id, s.user.username, password_detail("口令已修改", remember_ended));
        });
    switch (settled.verdict) {
        case Verdict::match:
            return;
        case Verdict::locked:
            raise_locked(settled.lock_minutes);
        case Verdict::absent:
            throw AppError("NOT_FOUND", "用户不存在或已删除");
        case Verdict::failure:
        case Verdict::stale:
            break;
    }
    throw AppError("INVALID_CREDENTIALS", "原口令不正确");
}

UserRow UserService::create(const UserInput& input) {
    validate_input(input);
    const std::string hash = hash_new_password(input.password, hashing_);
    std::int64_t id = 0;
    db_.write([&](sqlite3* conn) {
        ensure_username_free(conn, input.username, 0);
        const std::int64_t role = role_id(conn, input.role);
        const Stamp stamp = current_stamp();
        Stmt(conn, R"(INSERT INTO app_user (username, display_name, role_id, password_hash, status, is_deleted,
  created_at, created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?);)")
            .bind_text(1, input.username)
            .bind_text(2, input.display_name)
            .bind_int(3, role)
            .bind_text(4, hash)
            .bind_int(5, input.active ? 1 : 0)
            .bind_text(6, stamp.at)
            .bind_text(7, stamp.by)
            .bind_text(8, stamp.at)
            .bind_text(9, stamp.by)
            .run();
        id = sqlite3_last_insert_rowid(conn);
        audit(conn, "create", "user", id, input.username, R"({"role":")" + input.role + R"("})");
    });
    return get(id);
}

UserRow UserService::update(std::int64_t id, const UserInput& sent, const nlohmann::json& base) {
    validate_input(sent);
    const bool new_password = !sent.password.empty();
    const std::string hash = new_password ? hash_new_password(sent.password, hashing_) : std::string();
    db_.write([&](sqlite3* conn) {
        const UserRow current = live_user(conn, id);
        const UserInput input = settle_user_fields(sent, current, base);
        if (id == kBuiltinAdminId) {
            if (input.role != "admin") throw AppError("USER_PROTECTED", "内置管理员不能改角色");
            if (!input.active) throw AppError("USER_PROTECTED", "内置管理员不能停用");
            if (input.username != current.username) throw AppError("USER_PROTECTED", "内置管理员不能改用户名");
        }
        ensure_username_free(conn, input.username, id);
        const std::int64_t role = role_id(conn, input.role);

        const Stamp stamp = current_stamp();
        Stmt stmt(conn, new_password
                            ? R"(UPDATE app_user SET username = ?, display_name = ?, role_id = ?, status = ?, updated_at = ?,
  updated_by = ?, password_hash = ?, must_change_password = 1, failed_count = 0, locked_until = ''
WHERE id = ? AND is_deleted = 0;)"
                            : R"(UPDATE app_user SET username = ?, display_name = ?, role_id = ?, status = ?, updated_at = ?,
  updated_by = ? WHERE id = ? AND is_deleted = 0;)");
        stmt.bind_text(1, input.username)
            .bind_text(2, input.display_name)
            .bind_int(3, role)
            .bind_int(4, input.active ? 1 : 0)
            .bind_text(5, stamp.at)
            .bind_text(6, stamp.by);
        if (new_password) {
            stmt.bind_text(7, hash).bind_int(8, id);
        } else {
            stmt.bind_int(7, id);
        }
        stmt.run();
        const bool remember_ended = (new_password || !input.active) && end_sign_ins(conn, id);

        audit(conn, "update", "user", id, input.username,
              R"({"role":")" + input.role + R"(","active":)" + (input.active ? "true" : "false") +
                  (remember_ended ? R"(,"remember_cleared":true})" : "}"));
        if (current.role != input.role) {
            audit(conn, "role_change", "user", id, input.username,
                  R"({"from":")" + current.role + R"(","to":")" + input.role + R"("})");
        }
    });
    return get(id);
}

void UserService::remove(std::int64_t id) {
    if (id == kBuiltinAdminId) throw AppError("USER_PROTECTED", "内置管理员不能删除");
    db_.write([&](sqlite3* conn) {
        std::string username;
        {
            Stmt stmt(conn, R"(SELECT username FROM app_user WHERE id = ?;)");
            stmt.bind_int(1, id);
            if (stmt.step()) username = stmt.column_text(0);
        }
        soft_delete(conn, "app_user", id);
        end_sign_ins(conn, id);
        audit(conn, "delete", "user", id, username);
    });
}

void UserService::set_password(std::int64_t id, std::string_view password, bool require_change_if_unset) {
    const std::string hash = hash_new_password(password, hashing_);
    db_.write([&](sqlite3* conn) {
        live_user(conn, id);
        const bool remember_ended = store_password(conn, id, hash, require_change_if_unset);
        audit(conn, "set_password", "user", id, std::to_string(id), password_detail("管理员重置口令", remember_ended));
    });
}

UserRow UserService::get(std::int64_t id) const {
    UserRow row;
    db_.read([&](sqlite3* conn) { row = live_user(conn, id); });
    return row;
}

UserRow UserService::find_by_username(std::string_view username) const {
    std::optional<UserRow> row;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, user_query("", R"( WHERE u.username = ? AND u.is_deleted = 0 LIMIT 1;)"));
        stmt.bind_text(1, text_or_empty(username));
        if (stmt.step()) row = read_user(stmt);
    });
    if (!row) throw AppError("NOT_FOUND", "用户不存在: " + std::string(username));
    return *row;
}

bool UserService::has_password(std::int64_t id) const {
    bool has = false;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, R"(SELECT password_hash FROM app_user WHERE id = ? AND is_deleted = 0 LIMIT 1;)");
        stmt.bind_int(1, id);
        if (stmt.step()) has = !stmt.column_text(0).empty();
    });
    return has;
}

std::vector<UserRow> UserService::list() const {
    std::vector<UserRow> rows;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, user_query("", R"( WHERE u.is_deleted = 0 ORDER BY u.id;)"));
        while (stmt.step()) rows.push_back(read_user(stmt));
    });
    return rows;
}

}  // namespace vantri
