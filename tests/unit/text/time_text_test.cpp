/*
 * Checks the clock texts by their shape, since their values change with each run, along with the
 * SQLite time modifiers and the UTF-8 text of paths.
 */
#include "core/text/time_text.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/text/path_text.h"

namespace vantri {
namespace {

TEST(TimeText, NowAndTodayHaveTheStoredForms) {
    // Today is read on both sides of now, so a run across midnight still finds a matching date.
    const std::string today_before = today_text();
    const std::string now = now_text();
    const std::string today_after = today_text();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << now;
    EXPECT_TRUE(std::regex_match(today_before, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << today_before;
    // The date part of now is today's, unless midnight passed between the calls.
    const std::string date = now.substr(0, 10);
    EXPECT_TRUE(date == today_before || date == today_after) << now;
}

TEST(TimeText, ShiftsAreSqliteModifiersWithAnExplicitSign) {
    EXPECT_EQ(time_shift(15, "minutes"), "+15 minutes");
    // Zero takes the plus sign as well.
    EXPECT_EQ(time_shift(0, "days"), "+0 days");
    EXPECT_EQ(time_shift(-720, "hours"), "-720 hours");
}

TEST(PathText, PathBecomesItsUtf8Bytes) {
    EXPECT_EQ(path_to_utf8(std::filesystem::path(u8"/数据/app.db")), "/数据/app.db");
    EXPECT_EQ(path_to_utf8(std::filesystem::path()), "");
}

}  // namespace
}  // namespace vantri
