// Signed-in browsers: one app_session row per session, keyed by the hash of the
// random token the browser keeps in the cookie "sid" (the token itself is never
// stored), with a CSRF token that writes must echo. Nothing is held in memory; times
// are local and computed by SQL, so sessions survive a restart until they expire.
// A session ends when idle past expires_at, at the absolute limit after creation,
// when its user is deleted or inactive, on logout, or when UserService drops the
// user's sessions. Renewal extends the idle end at most once a minute. When that write
// cannot be made (a full disk, another program holding the database past the busy wait) a
// lookup neither renews nor deletes and raises nothing (a WARN line, none for a full disk);
// the session is judged all the same.
#pragma once

#include "core/db/db.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantri {

struct Session {
    std::int64_t user_id = 0;
    std::string username;
    std::string role;
    std::string csrf;
    bool must_change_password = false;
};

struct CreatedSession {
    std::string token;
    std::string csrf;
};

class SessionStore {
public:
    // Purges expired sessions once (not in a damaged database file).
    explicit SessionStore(Db& db);

    CreatedSession create(std::int64_t user_id, int idle_minutes);

    // The live session of a cookie token, or none (an empty token touches nothing).
    // A session found expired, too old or of an inactive or deleted user is deleted.
    // `renewed`, when given, tells whether this call extended the session.
    std::optional<Session> get(const std::string& token, int idle_minutes, int absolute_hours, bool* renewed);

    void erase(const std::string& token);
    void purge_expired();

private:
    Db& db_;
};

}  // namespace vantri
