// Test helpers for users and sessions in a server's database: a user of a given role, a
// password planted without the production hashing cost, and sessions made by the real
// SessionStore or read from a sign-in answer, as the cookie and CSRF token a browser would
// hold.
#pragma once

#include "core/db/db.h"
#include "http/password_hash.h"
#include "http/session_store.h"
#include "support/http_client.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vantri::test {

// A new active user without a password; returns its id.
std::int64_t add_user(Db& db, const std::string& username, const std::string& role);

// The smallest cost the hashing library allows (one pass over 8 KiB). The server verifies
// any Argon2id hash with the cost written in it, so tests that only need users with
// passwords hash them this way and avoid the full cost of the production parameters.
inline constexpr PasswordHashParams kQuickPasswordHash{.passes = 1, .memory_kib = 8, .lanes = 1};

// An Argon2id encoded hash of the password at kQuickPasswordHash.
std::string quick_password_hash(const std::string& password);

// Gives the user that password (hashed as above), leaving every other column alone.
void plant_password(Db& db, std::int64_t user_id, const std::string& password);

// A session made by a SessionStore on the wall clock `wall` (the server's, where a test
// moves that clock).
SessionCookie sign_in(Db& db, std::int64_t user_id, int idle_minutes = 30,
                      SessionStore::WallClock wall = [] { return std::chrono::system_clock::now(); });

// The session of a successful sign-in answer: the "sid" of its Set-Cookie and its "csrf".
SessionCookie session_from(const HttpReply& reply);

}  // namespace vantri::test
