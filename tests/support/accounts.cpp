/*
 * Puts users and sessions straight into the database for tests, or reads a session out of a
 * sign-in reply. A user from add_user has no password until plant_password stores a hash, while
 * sign_in needs only the user's id.
 */
#include "support/accounts.h"

#include "core/db/stmt.h"
#include "http/session_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <utility>

namespace vantri::test {

std::int64_t add_user(Db& db, const std::string& username, const std::string& role) {
    std::int64_t id = 0;
    db.write([&](sqlite3* conn) {
        // The username also serves as display name. A role code absent from app_role makes the
        // subselect NULL.
        Stmt(conn, R"(INSERT INTO app_user (username, display_name, role_id, created_at, updated_at)
VALUES (?, ?, (SELECT id FROM app_role WHERE code = ?), datetime('now', 'localtime'), datetime('now', 'localtime'));)")
            .bind_text(1, username)
            .bind_text(2, username)
            .bind_text(3, role)
            .run();
        // The rowid belongs to this connection, so it is read before the write callback gives it
        // up.
        id = sqlite3_last_insert_rowid(conn);
    });
    return id;
}

std::string quick_password_hash(const std::string& password) { return hash_password(password, kQuickPasswordHash); }

void plant_password(Db& db, std::int64_t user_id, const std::string& password) {
    const std::string hash = quick_password_hash(password);
    db.write([&](sqlite3* conn) {
        Stmt(conn, R"(UPDATE app_user SET password_hash = ? WHERE id = ?;)").bind_text(1, hash).bind_int(2, user_id).run();
    });
}

SessionCookie sign_in(Db& db, std::int64_t user_id, int idle_minutes, SessionStore::WallClock wall) {
    SessionStore store(db, std::move(wall));
    const CreatedSession created = store.create(user_id, idle_minutes);
    return {created.token, created.csrf};
}

SessionCookie session_from(const HttpReply& reply) {
    const std::string cookie = reply.header("Set-Cookie");
    // "sid=" fills indexes 0 to 3 and a 64-character token 4 to 67, so the semicolon must be at
    // 68.
    const bool found = cookie.starts_with("sid=") && cookie.size() > 68 && cookie[68] == ';';
    EXPECT_TRUE(found) << cookie << ' ' << reply.body;
    if (!found) return {};
    return {cookie.substr(4, 64), reply.json().value("csrf", std::string())};
}

}  // namespace vantri::test
