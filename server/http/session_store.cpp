#include "http/session_store.h"

#include "core/db/stmt.h"
#include "core/disk_full.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "core/token.h"

#include <sqlite3.h>

namespace vantri {

namespace {

// The bookkeeping writes of a lookup (renewal, deleting an ended session) never fail the
// request they ride on: on a full disk, or while another program holds the database past
// the busy wait, they wait for a later request; the request itself may need no write.
template <typename Fn>
void unless_unwritable(Fn&& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        if (e.code != kDiskFullCode) log_message(LogLevel::WARN, std::string("会话记录未能写入，留待下次请求：") + e.what());
    }
}

void delete_session(Db& db, const std::string& hash) {
    db.write([&](sqlite3* conn) {
        Stmt(conn, R"(DELETE FROM app_session WHERE token_hash = ?;)").bind_text(1, hash).run();
    });
}

}  // namespace

SessionStore::SessionStore(Db& db) : db_(db) {
    if (!db_.damage().found()) purge_expired();
}

CreatedSession SessionStore::create(std::int64_t user_id, int idle_minutes) {
    CreatedSession created;
    created.token = random_hex(32);
    created.csrf = random_hex(32);
    const std::string hash = hash_session_token(created.token);
    db_.write([&](sqlite3* conn) {
        Stmt(conn, R"(INSERT INTO app_session (token_hash, user_id, csrf, created_at, last_seen_at, expires_at)
VALUES (?, ?, ?, datetime('now', 'localtime'), datetime('now', 'localtime'), datetime('now', 'localtime', ?));)")
            .bind_text(1, hash)
            .bind_int(2, user_id)
            .bind_text(3, created.csrf)
            .bind_text(4, time_shift(idle_minutes, "minutes"))
            .run();
    });
    return created;
}

std::optional<Session> SessionStore::get(const std::string& token, int idle_minutes, int absolute_hours,
                                         bool* renewed) {
    if (renewed != nullptr) *renewed = false;
    if (token.empty()) return std::nullopt;
    const std::string hash = hash_session_token(token);

    std::optional<Session> session;
    bool expired = false;
    bool too_old = false;
    bool needs_renew = false;
    bool active = false;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, R"(SELECT s.user_id, u.username, r.code, s.csrf,
  s.expires_at <= datetime('now', 'localtime') AS expired,
  s.created_at <= datetime('now', 'localtime', ?) AS too_old,
  s.last_seen_at <= datetime('now', 'localtime', ?) AS needs_renew,
  u.is_deleted, u.status, u.must_change_password
FROM app_session s JOIN app_user u ON u.id = s.user_id JOIN app_role r ON r.id = u.role_id
WHERE s.token_hash = ? LIMIT 1;)");
        stmt.bind_text(1, time_shift(-absolute_hours, "hours")).bind_text(2, "-60 seconds").bind_text(3, hash);
        if (!stmt.step()) return;
        session = Session{stmt.column_int(0), stmt.column_text(1), stmt.column_text(2), stmt.column_text(3),
                          stmt.column_int(9) != 0};
        expired = stmt.column_int(4) != 0;
        too_old = stmt.column_int(5) != 0;
        needs_renew = stmt.column_int(6) != 0;
        active = stmt.column_int(7) == 0 && stmt.column_int(8) != 0;
    });
    if (!session) return std::nullopt;

    if (expired || too_old || !active) {
        unless_unwritable([&] { delete_session(db_, hash); });
        return std::nullopt;
    }
    if (needs_renew) {
        bool changed = false;
        unless_unwritable([&] {
            db_.write([&](sqlite3* conn) {
                Stmt(conn, R"(UPDATE app_session
SET last_seen_at = datetime('now', 'localtime'), expires_at = datetime('now', 'localtime', ?)
WHERE token_hash = ? AND last_seen_at <= datetime('now', 'localtime', ?);)")
                    .bind_text(1, time_shift(idle_minutes, "minutes"))
                    .bind_text(2, hash)
                    .bind_text(3, "-60 seconds")
                    .run();
                changed = sqlite3_changes(conn) > 0;
            });
        });
        if (renewed != nullptr) *renewed = changed;
    }
    return session;
}

void SessionStore::erase(const std::string& token) {
    if (token.empty()) return;
    delete_session(db_, hash_session_token(token));
}

void SessionStore::purge_expired() {
    db_.write([](sqlite3* conn) {
        Stmt(conn, R"(DELETE FROM app_session WHERE expires_at <= datetime('now', 'localtime');)").run();
    });
}

}  // namespace vantri
