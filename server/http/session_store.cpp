#include "http/session_store.h"

#include "core/db/stmt.h"
#include "core/disk_full.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "core/token.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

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

SessionStore::SessionStore(Db& db, WallClock wall) : db_(db), wall_(std::move(wall)) {
    if (!db_.damage().found()) purge_expired();
}

int SessionStore::renew_step_seconds(int idle_minutes) { return std::clamp(idle_minutes, 0, 60); }

std::int64_t SessionStore::idle_life_seconds(int idle_minutes) {
    return std::int64_t{idle_minutes} * 60 + renew_step_seconds(idle_minutes);
}

// A life of t minutes and its step is 61 t seconds up to an hour's time-out, 60 t + 60 past it.
std::int64_t SessionStore::step_of_life(std::int64_t life_seconds) {
    return std::clamp<std::int64_t>(life_seconds / 61, 0, 60);
}

CreatedSession SessionStore::create(std::int64_t user_id, int idle_minutes) {
    CreatedSession created;
    created.token = random_hex(32);
    created.csrf = random_hex(32);
    const std::string hash = hash_session_token(created.token);
    const std::string now = local_text(wall_());
    db_.write([&](sqlite3* conn) {
        Stmt(conn, R"(INSERT INTO app_session (token_hash, user_id, csrf, created_at, last_seen_at, expires_at)
VALUES (?1, ?2, ?3, ?4, ?4, datetime(?4, ?5, ?6));)")
            .bind_text(1, hash)
            .bind_int(2, user_id)
            .bind_text(3, created.csrf)
            .bind_text(4, now)
            .bind_text(5, time_shift(idle_minutes, "minutes"))
            .bind_text(6, time_shift(renew_step_seconds(idle_minutes), "seconds"))
            .run();
    });
    return created;
}

std::optional<Session> SessionStore::get(const std::string& token, int idle_minutes, int absolute_hours,
                                         bool* renewed) {
    if (renewed != nullptr) *renewed = false;
    if (token.empty()) return std::nullopt;
    const std::string hash = hash_session_token(token);
    const std::string now = local_text(wall_());

    std::optional<Session> session;
    std::string last_seen;
    bool too_old = false;
    bool active = false;
    std::int64_t life = 0;       // what the last renewal gave: its time-out and its step
    std::int64_t since = 0;      // since the last renewal
    std::int64_t remaining = 0;  // until the end the last renewal gave
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, R"(SELECT s.user_id, u.username, r.code, s.csrf, s.last_seen_at,
  s.created_at <= datetime(?1, ?2) AS too_old,
  CAST(strftime('%s', s.expires_at) AS INTEGER) - CAST(strftime('%s', s.last_seen_at) AS INTEGER),
  CAST(strftime('%s', ?1) AS INTEGER) - CAST(strftime('%s', s.last_seen_at) AS INTEGER),
  CAST(strftime('%s', s.expires_at) AS INTEGER) - CAST(strftime('%s', ?1) AS INTEGER),
  u.is_deleted, u.status, u.must_change_password
FROM app_session s JOIN app_user u ON u.id = s.user_id JOIN app_role r ON r.id = u.role_id
WHERE s.token_hash = ?3 LIMIT 1;)");
        stmt.bind_text(1, now).bind_text(2, time_shift(-absolute_hours, "hours")).bind_text(3, hash);
        if (!stmt.step()) return;
        session = Session{stmt.column_int(0), stmt.column_text(1), stmt.column_text(2), stmt.column_text(3),
                          stmt.column_int(11) != 0};
        last_seen = stmt.column_text(4);
        too_old = stmt.column_int(5) != 0;
        life = stmt.column_int(6);
        since = stmt.column_int(7);
        remaining = stmt.column_int(8);
        active = stmt.column_int(9) == 0 && stmt.column_int(10) != 0;
    });
    if (!session) return std::nullopt;

    // The time-out may have been lowered since the last renewal: the session's last request
    // came at most one of the old steps after that renewal (a later one would have renewed it),
    // so it is idle past the new time-out once that step and the new life have passed.
    const bool idle = remaining <= 0 || since >= step_of_life(life) + idle_life_seconds(idle_minutes);
    if (idle || too_old || !active) {
        unless_unwritable([&] { delete_session(db_, hash); });
        return std::nullopt;
    }
    // Renewed once a step has passed, and at once when the end the last renewal gave leaves
    // less than the whole time-out, as after the time-out was raised.
    if (since >= renew_step_seconds(idle_minutes) || remaining < std::int64_t{idle_minutes} * 60) {
        bool changed = false;
        unless_unwritable([&] {
            db_.write([&](sqlite3* conn) {
                Stmt(conn, R"(UPDATE app_session
SET last_seen_at = ?1, expires_at = datetime(?1, ?2, ?3)
WHERE token_hash = ?4 AND last_seen_at = ?5;)")
                    .bind_text(1, now)
                    .bind_text(2, time_shift(idle_minutes, "minutes"))
                    .bind_text(3, time_shift(renew_step_seconds(idle_minutes), "seconds"))
                    .bind_text(4, hash)
                    .bind_text(5, last_seen)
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
    const std::string now = local_text(wall_());
    db_.write([&](sqlite3* conn) {
        Stmt(conn, R"(DELETE FROM app_session WHERE expires_at <= ?;)").bind_text(1, now).run();
    });
}

}  // namespace vantri
