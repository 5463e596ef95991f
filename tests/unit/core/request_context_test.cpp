/*
 * Checks the per-thread record of who is acting and the stamp derived from it. request_context
 * hands out a reference that callers write through, and current_actor and current_stamp then read
 * the same thread's record. Tests that need a fresh record or change one do so in a new thread, so
 * nothing leaks into other tests.
 */
#include "core/request_context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vantri;

TEST(RequestContext, AThreadServingNoRequestActsAsSystemAdmin) {
    std::thread([] {
        const RequestContext& ctx = request_context();
        EXPECT_EQ(ctx.actor, "system");
        EXPECT_EQ(ctx.role, "admin");
        EXPECT_EQ(ctx.user_id, 0);
        EXPECT_FALSE(ctx.must_change_password);
        EXPECT_EQ(ctx.trace_id, "");
        EXPECT_EQ(ctx.client_ip, "");
        EXPECT_EQ(ctx.request_id, "");
        EXPECT_EQ(current_stamp().by, "system");
    }).join();
}

TEST(RequestContext, EachThreadSeesOnlyItsOwnRecord) {
    std::thread([] {
        request_context().actor = "alice";
        request_context().role = "viewer";
        // Started while the outer thread is alice, so the defaults seen here show that a new
        // thread does not inherit its creator's record.
        std::thread([] {
            EXPECT_EQ(current_actor(), "system");
            EXPECT_EQ(request_context().role, "admin");
        }).join();
        EXPECT_EQ(current_actor(), "alice");
        EXPECT_EQ(current_stamp().by, "alice");
    }).join();
}

TEST(RequestContext, StampNamesSystemForAnEmptyActorAndCarriesTheTime) {
    std::thread([] {
        request_context().actor = "";
        // The empty actor is reported as it is; only the stamp replaces it with "system".
        EXPECT_EQ(current_actor(), "");
        Stamp stamp = current_stamp();
        EXPECT_EQ(stamp.by, "system");
        // Nineteen characters fit a form like "2026-01-31 08:05:09", with the separators at 4, 10
        // and 13.
        ASSERT_EQ(stamp.at.size(), 19u);
        EXPECT_EQ(stamp.at[4], '-');
        EXPECT_EQ(stamp.at[10], ' ');
        EXPECT_EQ(stamp.at[13], ':');
    }).join();
}

// Every ending thread frees its record, which owns memory of its own (texts past the
// inline buffer): no thread's end touches freed storage, and none leaks its record.
TEST(RequestContext, ThreadsEndingInTurnsFreeTheirRecordsSafely) {
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([i] {
                const std::string name = "clerk-" + std::to_string(i) + std::string(80, 'x');
                request_context().actor = name;
                request_context().trace_id = std::string(64, 't');
                EXPECT_EQ(current_actor(), name);
            });
        }
        for (std::thread& t : threads) t.join();
    }
    // The main thread's own record is untouched by the 320 threads that have ended.
    EXPECT_EQ(current_actor(), "system");
}
