#include "core/request_context.h"

#include <gtest/gtest.h>

#include <thread>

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
        EXPECT_EQ(current_actor(), "");
        Stamp stamp = current_stamp();
        EXPECT_EQ(stamp.by, "system");
        ASSERT_EQ(stamp.at.size(), 19u);
        EXPECT_EQ(stamp.at[4], '-');
        EXPECT_EQ(stamp.at[10], ' ');
        EXPECT_EQ(stamp.at[13], ':');
    }).join();
}
