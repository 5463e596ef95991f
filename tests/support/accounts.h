// Test helpers for users and sessions in a server's database: a user of a given role,
// and a session for a user made by the real SessionStore, returned as the cookie and
// CSRF token a browser would hold.
#pragma once

#include "core/db.h"
#include "support/http_client.h"

#include <cstdint>
#include <string>

namespace vantri::test {

// A new active user without a password; returns its id.
std::int64_t add_user(Db& db, const std::string& username, const std::string& role);

SessionCookie sign_in(Db& db, std::int64_t user_id, int idle_minutes = 30);

}  // namespace vantri::test
