// Signed-in browsers: one app_session row per session, keyed by the hash of the
// random token the browser keeps in the cookie "sid" (the token itself is never
// stored), with a CSRF token that writes must echo. Nothing is held in memory; times
// are local and read from the store's wall clock, so sessions survive a restart until
// they expire. A session ends when idle past expires_at, at the absolute limit after
// creation, when its user is deleted or inactive, on logout, or when UserService drops the
// user's sessions.
//
// The idle time-out is idle time: a session used within it lives on, whatever the
// time-out, and one left idle ends. A lookup renews the session (moves its idle end on)
// only once its last renewal is renew_step_seconds old, so that a session in use is
// written at most once a step; each renewal, like the creation, gives it idle_life_seconds,
// the time-out and one step, so that a request that came too soon to renew still has the
// whole time-out after it. A session left idle thus ends between the time-out and the
// time-out and a step after its last request. A change of the time-out takes effect on a
// session's next lookup: one raised renews the session at once, so that a session in use is
// never left with the old, shorter end; one lowered ends a session idle past the new
// time-out, counted from the latest request the old step let pass without a renewal. When the renewal cannot be written (a full
// disk, another program holding the database past the busy wait) a lookup neither renews
// nor deletes and raises nothing (a WARN line, none for a full disk); the session is judged
// all the same.
#pragma once

#include "core/db/db.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Purges expired sessions once (not in a damaged database file).
    explicit SessionStore(Db& db, WallClock wall = [] { return std::chrono::system_clock::now(); });

    // How old a session's last renewal is before a lookup renews it: a sixtieth of the
    // idle time-out, at most a minute.
    static int renew_step_seconds(int idle_minutes);
    // The idle life a creation or a renewal gives, and the Max-Age of the cookie that
    // carries the session then: the time-out and one renewal step.
    static std::int64_t idle_life_seconds(int idle_minutes);
    // The renewal step of the time-out that gave an idle life of `life_seconds`.
    static std::int64_t step_of_life(std::int64_t life_seconds);

    CreatedSession create(std::int64_t user_id, int idle_minutes);

    // The live session of a cookie token, or none (an empty token touches nothing).
    // A session found expired, too old or of an inactive or deleted user is deleted.
    // `renewed`, when given, tells whether this call extended the session.
    std::optional<Session> get(const std::string& token, int idle_minutes, int absolute_hours, bool* renewed);

    void erase(const std::string& token);
    void purge_expired();

private:
    Db& db_;
    const WallClock wall_;
};

}  // namespace vantri
