/*
 * Keeps the single credential that replaces typing the local password, storing it only as a hash.
 * Issuing clears the table before inserting, so an earlier token stops working at once. Validation
 * hashes what is presented, judges the matching row by its stored times, then either stamps its
 * use or deletes it. The functions taking a raw connection run inside a write the caller has
 * already opened; those taking `Db` open their own.
 */
#include "http/remember_token.h"

#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/text/time_text.h"
#include "core/token.h"
#include "http/user_service.h"

#include <sqlite3.h>

namespace vantri {

namespace {

// Applied once, when a token is issued: the row stores the resulting end time, so a changed value
// affects later tokens only.
constexpr std::chrono::days kRememberFor{30};

}  // namespace

bool delete_local_remember_tokens(sqlite3* conn) {
    Stmt(conn, R"(DELETE FROM local_remember_token;)").run();
    // sqlite3_changes reports the connection's latest completed data change, so no other write may
    // come between the DELETE and this call.
    return sqlite3_changes(conn) > 0;
}

bool forget_local_remember_token(sqlite3* conn, std::string_view token, std::string_view reason) {
    Stmt(conn, R"(DELETE FROM local_remember_token WHERE token_hash = ?;)").bind_text(1, hash_session_token(token)).run();
    if (sqlite3_changes(conn) == 0) return false;
    // Reached only when a row was deleted, so an unknown token leaves no audit entry.
    insert_audit_row(conn, "system", "remember_clear", "auth", kBuiltinAdminId, "system", reason);
    return true;
}

bool has_local_remember_token(const Db& db) {
    bool found = false;
    db.read([&](sqlite3* conn) {
        // Expiry is not checked here: a row past its end still counts until something deletes it.
        Stmt stmt(conn, R"(SELECT EXISTS(SELECT 1 FROM local_remember_token);)");
        found = stmt.step() && stmt.column_int(0) != 0;
    });
    return found;
}

IssuedRememberToken issue_local_remember_token(Db& db, std::int64_t user_id, std::string_view actor,
                                               std::chrono::system_clock::time_point now) {
    IssuedRememberToken issued;
    issued.token = random_hex(32);
    const std::string hash = hash_session_token(issued.token);
    const std::string at = utc_text(now);
    db.write([&](sqlite3* conn) {
        delete_local_remember_tokens(conn);
        // ?2 fills both issued_at and last_used_at, so an unused token has a valid last use for
        // the clock check.
        Stmt(conn, R"(INSERT INTO local_remember_token (token_hash, issued_at, expires_at, last_used_at)
VALUES (?1, ?2, ?3, ?2);)")
            .bind_text(1, hash)
            .bind_text(2, at)
            .bind_text(3, utc_text(now + kRememberFor))
            .run();
        Stmt expiry(conn, R"(SELECT expires_at FROM local_remember_token WHERE token_hash = ?;)");
        expiry.bind_text(1, hash);
        if (expiry.step()) issued.expires_at = expiry.column_text(0);
        insert_audit_row(conn, actor, "remember_issue", "auth", user_id, actor, "签发本机免输凭据");
    });
    return issued;
}

void clear_local_remember_tokens(Db& db, std::int64_t user_id, std::string_view actor, std::string_view reason) {
    db.write([&](sqlite3* conn) {
        delete_local_remember_tokens(conn);
        insert_audit_row(conn, actor, "remember_clear", "auth", user_id, actor, reason);
    });
}

bool validate_local_remember_token(Db& db, const std::string& token, std::chrono::system_clock::time_point now,
                                   std::string* error) {
    auto refuse = [error](const char* reason) {
        if (error != nullptr) *error = reason;
        return false;
    };
    if (token.empty()) return refuse("缺少本机免输凭据");
    const std::string hash = hash_session_token(token);
    const std::string at = utc_text(now);

    bool found = false;
    bool expired = false;
    bool clock_back = false;
    db.read([&](sqlite3* conn) {
        // Times compare as text, which works because the fixed-width UTC format sorts
        // chronologically. Issued on day 1 at 10:00:00, a token passes on day 31 at 09:59:59 and
        // is expired at 10:00:00. The strict > lets a token be used in the very second it was
        // issued.
        Stmt stmt(conn, R"(SELECT expires_at <= ?2, issued_at > ?2, last_used_at > ?2
FROM local_remember_token WHERE token_hash = ?1 LIMIT 1;)");
        stmt.bind_text(1, hash).bind_text(2, at);
        if (!stmt.step()) return;
        found = true;
        expired = stmt.column_int(0) != 0;
        clock_back = stmt.column_int(1) != 0 || stmt.column_int(2) != 0;
    });
    if (!found) return refuse("本机免输凭据无效，请重新输入口令");

    if (expired || clock_back) {
        db.write([&](sqlite3* conn) {
            // Deletes by hash, not the whole table: a new token issued since the read above
            // survives.
            Stmt(conn, R"(DELETE FROM local_remember_token WHERE token_hash = ?;)").bind_text(1, hash).run();
        });
        return refuse(clock_back ? "系统时间早于凭据签发时间，本机免输已失效" : "本机免输已过期，请重新输入口令");
    }
    db.write([&](sqlite3* conn) {
        // Raises the bar for the next clock check: after a use at 12:00:00, a clock reading
        // 11:59:59 ends the token.
        Stmt(conn, R"(UPDATE local_remember_token SET last_used_at = ?2 WHERE token_hash = ?1;)")
            .bind_text(1, hash)
            .bind_text(2, at)
            .run();
    });
    return true;
}

}  // namespace vantri
