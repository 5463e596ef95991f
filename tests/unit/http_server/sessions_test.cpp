/*
 * Checks the life of a sign-in over HTTP: when a session is renewed, what its cookie says, and
 * what ends it. Tests either shift the timestamps of a stored session row or advance the clock,
 * then send a request and judge by the status, the Set-Cookie header and the rows left. The
 * renewal step is a sixtieth of the idle time-out, at most a minute, and both the stored expiry
 * and Max-Age run for the time-out plus one step. The last tests check that role and permission
 * are applied to signed-in requests.
 */
#include "support/server_fixture.h"

#include "core/settings.h"
#include "core/text/time_text.h"
#include "core/token.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

class Sessions : public ServerFixture {
protected:
    void SetUp() override { start_server("server"); }

    // Shifts one timestamp of one session by an SQLite datetime modifier. The shift is relative to
    // the stored value, so calls add up: "-29 seconds" and then "-1 seconds" leave the column 30
    // seconds back. The row is found by the token's hash, since the table is keyed on that and not
    // on the token itself.
    void age(const SessionCookie& s, const std::string& column, const std::string& modifier) {
        exec("UPDATE app_session SET " + column + " = datetime(" + column + ", '" + modifier +
                 "') WHERE token_hash = '" + hash_session_token(s.token) + "';");
    }
    // Counts the sessions of all users, so zero means that every session a test opened is gone.
    std::int64_t rows() { return mdb.query_int("SELECT COUNT(*) FROM app_session;"); }
};

}  // namespace

// At the usual 30 minutes a session is renewed at most every 30 seconds, for 30 minutes and
// those 30 seconds.
TEST_F(Sessions, RenewalComesAtMostOnceAStepWithTheSameTokenCookie) {
    const auto admin = admin_session();
    auto c = client();
    age(admin, "last_seen_at", "-29 seconds");
    EXPECT_EQ(c.send_as(admin, "GET", "/api/diagnostics").header("Set-Cookie"), "");

    // Brings the total to 30 seconds, exactly one step, which is enough to renew.
    age(admin, "last_seen_at", "-1 seconds");
    // Pulls the expiry back so that the check of expires_at below can pass only if the renewal
    // wrote a new one.
    age(admin, "expires_at", "-10 minutes");
    const auto renewed = c.send_as(admin, "GET", "/api/diagnostics");
    EXPECT_EQ(renewed.status, 200);
    EXPECT_EQ(renewed.header("Set-Cookie"),
              "sid=" + admin.token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=1830");
    EXPECT_EQ(mdb.query_text("SELECT expires_at FROM app_session;"), local_text(clock.wall() + std::chrono::seconds(1830)));
    // The renewal also moved last_seen_at forward, so the next request is within a new step and
    // gets no cookie.
    EXPECT_EQ(c.send_as(admin, "GET", "/api/diagnostics").header("Set-Cookie"), "");
}

namespace {

// The Max-Age of a session's Set-Cookie, or -1 without one.
long long cookie_max_age(const HttpReply& reply) {
    const std::string cookie = reply.header("Set-Cookie");
    const auto at = cookie.find("Max-Age=");
    // The 8 skips "Max-Age="; stoll stops at the first non-digit, so a following "; Secure" does
    // no harm.
    return at == std::string::npos ? -1 : std::stoll(cookie.substr(at + 8));
}

}  // namespace

// A browser signs in and then sends a request every so often, each just within the idle
// time-out, and holds the cookie as long as the server's last Set-Cookie said: at every
// time-out the settings allow, the sign-in lives on and the browser still has its cookie;
// left idle for the time-out and a sixtieth of it (at most a minute), it has ended.
TEST_F(Sessions, AnIdleTimeOutIsIdleTimeASessionInUseLivesOnAndOneLeftIdleEnds) {
    using std::chrono::seconds;
    const std::int64_t clerk = add_user(db(), "clerk", "operator");
    plant_password(db(), clerk, "right-password");
    // The first case runs for 300 seconds, five times its time-out, so it passes only through
    // renewals. The others leave one second to spare before each time-out.
    const struct {
        int idle_minutes;
        int every_seconds;
        int requests;
    } cases[] = {{1, 10, 30}, {1, 59, 6}, {2, 119, 6}, {30, 1799, 6}, {1440, 86399, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.idle_minutes) + " minutes, a request every " + std::to_string(c.every_seconds) + " s");
        SystemSettings settings = services.settings.load();
        settings.session_idle_minutes = c.idle_minutes;
        // 720 hours keeps the absolute limit out of the way: six requests 86399 seconds apart take
        // about 144 hours.
        settings.session_absolute_hours = 720;
        services.settings.update(settings);

        const HttpReply signed_in = login("clerk", "right-password");
        ASSERT_EQ(signed_in.status, 200) << signed_in.body;
        const SessionCookie session = session_from(signed_in);
        auto cookie_until = clock.wall() + seconds(cookie_max_age(signed_in));
        for (int i = 1; i <= c.requests; ++i) {
            SCOPED_TRACE("request " + std::to_string(i));
            clock.advance(seconds(c.every_seconds));
            // The test client sends the cookie whatever its age, so the browser's side has to be
            // checked separately, before each request.
            ASSERT_LT(clock.wall(), cookie_until) << "the browser dropped the cookie";
            const HttpReply reply = client().send_as(session, "GET", "/api/me");
            ASSERT_EQ(reply.status, 200) << reply.body;
            // An answer without Set-Cookie leaves the browser's earlier deadline standing.
            if (const long long age = cookie_max_age(reply); age >= 0) cookie_until = clock.wall() + seconds(age);
        }
        // Lands on the very end of the session: 1800 + 30 seconds for 30 minutes, 86400 + 60 for
        // 1440. The session must already be refused at that moment.
        clock.advance(seconds(c.idle_minutes * 60 + std::min(c.idle_minutes, 60)));
        EXPECT_GE(clock.wall(), cookie_until) << "the browser still has the cookie";
        EXPECT_EQ(client().send_as(session, "GET", "/api/me").status, 401);
    }
}

// A change of the idle time-out, either way, while a browser keeps sending a request every
// 7 seconds: the sign-in lives on through it, and once the browser stops it ends on the new
// time-out. A session left idle since before a lowering ends on the new time-out too, counted
// from the last renewal step the old time-out allowed it without a renewal.
TEST_F(Sessions, ASessionInUseLivesThroughAChangeOfTheIdleTimeOutAndAnIdleOneEndsOnTheNewOne) {
    using std::chrono::seconds;
    const std::int64_t clerk = add_user(db(), "clerk", "operator");
    plant_password(db(), clerk, "right-password");
    const auto set_idle = [&](int minutes) {
        SystemSettings settings = services.settings.load();
        settings.session_idle_minutes = minutes;
        settings.session_absolute_hours = 720;
        services.settings.update(settings);
    };
    const struct {
        int from_minutes;
        int to_minutes;
    } cases[] = {{1, 60}, {1, 1440}, {60, 1}, {30, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from_minutes) + " to " + std::to_string(c.to_minutes) + " minutes");
        set_idle(c.from_minutes);
        const HttpReply signed_in = login("clerk", "right-password");
        ASSERT_EQ(signed_in.status, 200) << signed_in.body;
        const SessionCookie working = session_from(signed_in);
        // A second session of the same user, which sends nothing until the check after a lowering.
        const SessionCookie idle = session_from(login("clerk", "right-password"));
        auto cookie_until = clock.wall() + seconds(cookie_max_age(signed_in));
        const auto work = [&](int requests) {
            for (int i = 1; i <= requests; ++i) {
                SCOPED_TRACE("request " + std::to_string(i));
                // Seven seconds is beyond the one-second step of a 1-minute time-out but within
                // the 30 or 60 seconds of longer ones, so requests with and without a renewal both
                // occur.
                clock.advance(seconds(7));
                ASSERT_LT(clock.wall(), cookie_until) << "the browser dropped the cookie";
                const HttpReply reply = client().send_as(working, "GET", "/api/me");
                ASSERT_EQ(reply.status, 200) << reply.body;
                if (const long long age = cookie_max_age(reply); age >= 0) cookie_until = clock.wall() + seconds(age);
            }
        };
        const auto idle_last_seen = clock.wall();
        // 84 seconds: longer than a 1-minute time-out, and past the longest step, so the working
        // session has renewed at least once before the change.
        work(12);
        set_idle(c.to_minutes);
        work(30);
        // A failed ASSERT inside the lambda leaves only the lambda, so the test has to stop itself
        // here.
        if (HasFatalFailure()) return;

        if (c.to_minutes < c.from_minutes) {
            // From 60 to 1 minute this is 60 + 60 + 1 = 121 seconds after the sign-in, while the
            // two runs of work took 84 + 210 = 294.
            const auto idle_end = idle_last_seen + seconds(std::min(c.from_minutes, 60) + c.to_minutes * 60 +
                                                           std::min(c.to_minutes, 60));
            EXPECT_LT(idle_end, clock.wall());
            EXPECT_EQ(client().send_as(idle, "GET", "/api/me").status, 401) << "idle since before the lowering";
        }
        // Counted from the last request. The last renewal may lie up to a step earlier, so the
        // cookie's deadline can already have passed.
        clock.advance(seconds(c.to_minutes * 60 + std::min(c.to_minutes, 60)));
        EXPECT_GE(clock.wall(), cookie_until) << "the browser still has the cookie";
        EXPECT_EQ(client().send_as(working, "GET", "/api/me").status, 401);
    }
}

// All eight requests find the session five minutes past its last renewal, yet just one may answer
// with a cookie.
TEST_F(Sessions, ConcurrentRequestsDueForRenewalRenewOnce) {
    const auto admin = admin_session();
    age(admin, "last_seen_at", "-5 minutes");
    std::atomic<int> cookies{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (!client().send_as(admin, "GET", "/api/diagnostics").header("Set-Cookie").empty()) ++cookies;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(cookies.load(), 1);
}

// The renewal must reach the browser even on a 403; otherwise its cookie would keep running on the
// older Max-Age.
TEST_F(Sessions, ARenewedSessionKeepsItsCookieOnARefusedAnswer) {
    const auto admin = admin_session();
    age(admin, "last_seen_at", "-5 minutes");
    const auto reply = client().send("POST", "/api/nothing", "{}", {{"Cookie", "sid=" + admin.token}});
    EXPECT_EQ(reply.status, 403);
    EXPECT_TRUE(reply.header("Set-Cookie").starts_with("sid=" + admin.token + ";"));
}

TEST_F(Sessions, HttpsBehindAProxyMakesTheCookieSecure) {
    const auto admin = admin_session();
    age(admin, "last_seen_at", "-5 minutes");
    const auto reply = client().send_as(admin, "GET", "/api/diagnostics", "", {{"X-Forwarded-Proto", "https"}});
    EXPECT_TRUE(reply.header("Set-Cookie").ends_with("; Max-Age=1830; Secure"));
}

TEST_F(Sessions, IdleAbsoluteAndUserLimitsEndTheSessionAndDeleteItsRow) {
    auto c = client();
    const auto idle = admin_session();
    // 31 minutes is more than the 30 minutes 30 seconds a session is given, so the expiry is now
    // past.
    age(idle, "expires_at", "-31 minutes");
    EXPECT_EQ(c.send_as(idle, "GET", "/api/diagnostics").status, 401);

    const auto old = admin_session();
    // Only the creation time moves, so the refusal comes from the absolute limit, 12 hours unless
    // set otherwise, and not from idleness.
    age(old, "created_at", "-12 hours");
    const auto too_old = c.send_as(old, "GET", "/api/diagnostics");
    EXPECT_EQ(too_old.status, 401);
    EXPECT_EQ(too_old.header("Set-Cookie"), "");

    const std::int64_t clerk = add_user(db(), "clerk", "operator");
    const auto inactive = sign_in(db(), clerk);
    // The user changes after signing in, so the refusal depends on the user's state at the time of
    // the request.
    exec("UPDATE app_user SET status = 0 WHERE username = 'clerk';");
    EXPECT_EQ(c.send_as(inactive, "GET", "/api/diagnostics").status, 401);

    const std::int64_t gone = add_user(db(), "gone", "viewer");
    const auto deleted = sign_in(db(), gone);
    exec("UPDATE app_user SET is_deleted = 1 WHERE username = 'gone';");
    EXPECT_EQ(c.send_as(deleted, "GET", "/api/diagnostics").status, 401);
    // Each of the four refusals must have deleted its own row.
    EXPECT_EQ(rows(), 0);
}

TEST_F(Sessions, TheAbsoluteLimitFollowsTheSetting) {
    auto c = client();
    const auto young = admin_session();
    // The server already holds the policy in memory; the route's change replaces it.
    EXPECT_EQ(c.send_as(young, "GET", "/api/diagnostics").status, 200);
    EXPECT_EQ(c.send_as(young, "PUT", "/api/settings", R"({"session_absolute_hours":2})").status, 200);
    age(young, "created_at", "-119 minutes");
    EXPECT_EQ(c.send_as(young, "GET", "/api/diagnostics").status, 200);
    // Now 120 minutes old: reaching the 2-hour limit exactly is enough to end the session.
    age(young, "created_at", "-1 minutes");
    EXPECT_EQ(c.send_as(young, "GET", "/api/diagnostics").status, 401);
}

TEST_F(Sessions, ARoleChangeTakesEffectOnTheNextRequest) {
    const std::int64_t id = add_user(db(), "clerk", "viewer");
    const auto session = sign_in(db(), id);
    auto c = client();
    EXPECT_EQ(c.send_as(session, "GET", "/api/diagnostics").json()["role"], "viewer");
    // The role changes in the database alone, with no new sign-in, so the answer must come from
    // the user's current row.
    exec("UPDATE app_user SET role_id = 2 WHERE username = 'clerk';");
    const auto body = c.send_as(session, "GET", "/api/diagnostics").json();
    EXPECT_EQ(body["role"], "operator");
    EXPECT_EQ(body["user"], "clerk");
}

TEST_F(Sessions, GuardedRoutesAnswerForbiddenNamingThePermission) {
    const auto viewer = session_of("reader", "viewer");
    const auto reply = client().send_as(viewer, "POST", "/api/update/download", "{}");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, R"({"code":"FORBIDDEN","message":"没有权限执行该操作: setting.write"})");
    // Past the guard, the unconfigured updater answers.
    EXPECT_EQ(client().send_as(admin_session(), "POST", "/api/update/download", "{}").json()["code"],
              "UPDATE_NOT_CONFIGURED");
}
