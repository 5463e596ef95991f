// Remember-me for standalone entry: one token that lets the owner in without the local
// password for 30 days from its issue. The table local_remember_token holds at most one
// row with the token's hash (never the token) and its UTC times; `now` is the caller's
// wall clock, so a test can set the time. A token carries no user: whoever presents it enters as the built-in
// administrator, so only that owner may be given one. A token is ended by its expiry, by
// a clock set back before its issue or last use (deleted when next presented), by a new
// issue, by clearing, by a change or reset of the administrator's password, or by being
// found in clear in a request journal kept by an older release (its copies in backups
// made before are then worthless).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

class Db;

struct IssuedRememberToken {
    std::string token;       // 64 hex digits, handed out once
    std::string expires_at;  // UTC "%Y-%m-%d %H:%M:%S"
};

bool has_local_remember_token(const Db& db);

// Replaces any token by a new one and audits "remember_issue" (entity "auth").
IssuedRememberToken issue_local_remember_token(Db& db, std::int64_t user_id, std::string_view actor,
                                               std::chrono::system_clock::time_point now);

// Deletes every token inside the caller's write transaction, without an audit row;
// whether there was one.
bool delete_local_remember_tokens(sqlite3* conn);

// Deletes the token `token` stands for, if it is kept, inside the caller's write
// transaction, with the audit row "remember_clear" (actor "system") and the reason; whether
// it was kept.
bool forget_local_remember_token(sqlite3* conn, std::string_view token, std::string_view reason);

// Deletes every token and audits "remember_clear" with the reason, also when there was none.
void clear_local_remember_tokens(Db& db, std::int64_t user_id, std::string_view actor, std::string_view reason);

// True for a live token, whose last use is then stamped (its expiry stays). Otherwise
// false with the reason in `error`; an expired token, or one the clock has gone back
// past, is deleted.
bool validate_local_remember_token(Db& db, const std::string& token, std::chrono::system_clock::time_point now,
                                   std::string* error);

}  // namespace vantri
