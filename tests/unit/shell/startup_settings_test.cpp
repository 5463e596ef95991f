/*
 * Checks how long the window waits for its server's start and where the window may be placed. The
 * limit comes from an environment variable or the command line, StartupSilence measures it from
 * the server's output, and the decision functions combine it with the step or restore under way to
 * tell a stall, allow a close or word a box. Time points are passed in, so long waits are tested
 * without sleeping. The placement tests cover the saved text and the check against the monitors'
 * work areas.
 */
#include <gtest/gtest.h>

#include "startup_timeout.h"
#include "window_placement.h"

namespace vantri::shell {
namespace {

// The expected box for a refused option value. The seconds are those that stay in force, so
// variable 45 with option 0 expects 45 here, not the default 30.
std::string warning(const std::string& value, int seconds) {
    return "--startup-timeout 参数无效：" + value + "\n应为 10–600 的秒数，已沿用当前值 " + std::to_string(seconds) +
           " 秒。";
}

TEST(StartupTimeout, OptionOverridesVariableAndBadValuesWarnWithTheCurrentSeconds) {
    struct Case {
        std::optional<std::string> env;
        std::vector<std::string> args;
        int ms;
        // A refused option value warns; a refused variable such as "abc" or "601" falls back to 30
        // s without a word. With variable 5 and option 1 both are refused, and the one warning
        // names the option's value.
        std::vector<std::string> warnings;
    };
    // Both ends of the range are accepted: 10 and 600 pass, 9 and 601 do not. Of two options the
    // later wins (15, then 17, gives 17000 ms). An option without a value, or spelled in other
    // letter case, changes nothing.
    const Case cases[] = {
        {std::nullopt, {}, 30000, {}},
        {"45", {"--startup-timeout", "90"}, 90000, {}},
        {" +45", {}, 45000, {}},
        {"abc", {}, 30000, {}},
        {"601", {}, 30000, {}},
        {std::nullopt, {"--startup-timeout", "600"}, 600000, {}},
        {std::nullopt, {"--startup-timeout", "0"}, 30000, {warning("0", 30)}},
        {std::nullopt, {"--startup-timeout", "601"}, 30000, {warning("601", 30)}},
        {std::nullopt, {"--startup-timeout", "12x"}, 30000, {warning("12x", 30)}},
        {std::nullopt, {"--startup-timeout", ""}, 30000, {warning("", 30)}},
        {"45", {"--startup-timeout", "0"}, 45000, {warning("0", 45)}},
        {std::nullopt, {"--startup-timeout", "15", "--startup-timeout", "17"}, 17000, {}},
        // Below twice the longest stretch a working server leaves without a line.
        {std::nullopt, {"--startup-timeout", "9"}, 30000, {warning("9", 30)}},
        {std::nullopt, {"--startup-timeout", "10"}, 10000, {}},
        {"9", {}, 30000, {}},
        {"5", {"--startup-timeout", "1"}, 30000, {warning("1", 30)}},
        {std::nullopt, {"--startup-timeout"}, 30000, {}},
        {std::nullopt, {"--Startup-Timeout", "5"}, 30000, {}},
    };
    for (const auto& c : cases) {
        const auto r = read_startup_timeout(c.env, c.args);
        EXPECT_EQ(r.milliseconds, c.ms) << c.env.value_or("-") << " " << c.args.size();
        EXPECT_EQ(r.warnings, c.warnings);
    }
}

// The limit counts from the last output that moved: each such block starts it again; a
// step's stalled lines do not, and once the limit has run out on them the step is stalled:
// the window asks, and may close.
TEST(StartupTimeout, TheLimitCountsFromTheServersLastOutputThatMoved) {
    using namespace std::chrono_literals;
    // The later times are offsets from this one point, so the expected milliseconds are exact
    // however slowly the test runs.
    const auto start = StartupSilence::Clock::now();
    StartupSilence silence;
    silence.heard(true, start);
    EXPECT_EQ(silence.left_ms(2000, start), 2000);
    EXPECT_EQ(silence.left_ms(2000, start + 1500ms), 500);
    EXPECT_EQ(silence.left_ms(2000, start + 2s), 0);
    // Far past the limit the rest stays at 0 and does not turn negative.
    EXPECT_EQ(silence.left_ms(2000, start + 1h), 0);
    silence.heard(true, start + 1900ms);  // a step's progress line
    // The limit now ends at 1900 + 2000 = 3900 ms, which leaves 1900 at 2000 ms.
    EXPECT_EQ(silence.left_ms(2000, start + 2s), 1900);
    EXPECT_EQ(silence.left_ms(2000, start + 3899ms), 1);
    EXPECT_EQ(silence.left_ms(2000, start + 3900ms), 0);
    silence.heard(false, start + 3500ms);  // a stalled line
    // The stalled line at 3500 ms did not move the end from 3900 ms, so 100 ms are left.
    EXPECT_EQ(silence.left_ms(2000, start + 3800ms), 100);
    // This question counts stalled lines too: the last output came at 3500 ms, so with a 2000 ms
    // limit the answer turns false at exactly 5500. It tells a server that repeats itself from one
    // that is silent.
    EXPECT_TRUE(silence.heard_within(2000, start + 5499ms));
    EXPECT_FALSE(silence.heard_within(2000, start + 5500ms));
}

// A restore, with a step inside it or not, is treated as a step is.
TEST(StartupTimeout, ARestoreOrAStepRepeatingItselfPastTheLimitIsStalledAndNoLongerKeepsTheWindowOpen) {
    const StartupProgress step{{}, {true, "正在备份升级前的数据库", 25}};
    const StartupProgress restore{{true, "big.db", 40}, {}};
    // The restore comes first and the step second. The restore's own copy is at 100 here while the
    // step inside it stands at 0.
    const StartupProgress restore_step{{true, "big.db", 100}, {true, "正在保存恢复前数据库的安全副本", 0}};
    // Nothing is reported to this one; it has to count as moving while younger than the 10 s
    // limit.
    StartupSilence moving;
    EXPECT_TRUE(startup_close_allowed({}, moving, 10000));
    StartupSilence stalled;
    const auto now = StartupSilence::Clock::now();
    // The last movement is 11 s old, past the 10 s limit, but a stalled line came just now: the
    // limit has run out while the server still speaks, which makes a stall.
    stalled.heard(true, now - std::chrono::seconds(11));
    stalled.heard(false, now);
    StartupSilence silent;
    // The same old movement without the recent line, so the server is silent rather than stalled.
    silent.heard(true, now - std::chrono::seconds(11));
    for (const StartupProgress& busy : {step, restore, restore_step}) {
        EXPECT_FALSE(startup_step_stalled(busy, moving, 10000));
        EXPECT_FALSE(startup_close_allowed(busy, moving, 10000));
        EXPECT_TRUE(startup_step_stalled(busy, stalled, 10000));
        EXPECT_TRUE(startup_close_allowed(busy, stalled, 10000));
        // Silent for the limit: a step is timed out instead, a restore waited for; neither
        // keeps the window open.
        EXPECT_FALSE(startup_step_stalled(busy, silent, 10000));
        EXPECT_TRUE(startup_close_allowed(busy, silent, 10000));
    }

    EXPECT_EQ(startup_stalled_text(10000, step),
              "服务端在“正在备份升级前的数据库”这一步已有 10 秒没有进展（停在 25%），可能是磁盘或网络驱动器没有响应。\n\n"
              "要停止服务端并关闭本窗口吗？选“否”继续等待。");
    const std::string restore_stop = "，可能是磁盘或网络驱动器没有响应。\n\n要停止服务端并关闭本窗口吗？"
                                     "停止后数据库保持完整，这次恢复留到下次启动时再执行。选“否”继续等待。";
    EXPECT_EQ(startup_stalled_text(10000, restore),
              "服务端恢复数据库（备份 big.db）时复制备份已有 10 秒没有进展（停在 40%）" + restore_stop);
    // With a step inside the restore, the box names that step and its 0%, not the restore's 100%.
    // The seconds follow the limit passed in, 12000 ms giving 12.
    EXPECT_EQ(startup_stalled_text(12000, restore_step),
              "服务端恢复数据库（备份 big.db）时在“正在保存恢复前数据库的安全副本”这一步已有 12 秒没有进展（停在 0%）" +
                  restore_stop);
    // An empty name and an unknown percent drop their brackets whole.
    EXPECT_EQ(startup_stalled_text(10000, {{true, "", std::nullopt}, {}}),
              "服务端恢复数据库时复制备份已有 10 秒没有进展" + restore_stop);
}

// A window told to end waits past its server's 3 s only for a step that moves; the copy
// of a staged restore's backup, which leaves the database untouched, is not waited for.
TEST(StartupTimeout, AWindowToldToEndWaitsOnlyForAStepThatMoves) {
    const auto now = StartupSilence::Clock::now();
    StartupSilence moving;
    StartupSilence stalled;
    stalled.heard(true, now - std::chrono::seconds(11));
    stalled.heard(false, now);
    const struct {
        const char* what;
        StartupProgress progress;
        // Expected for the moving server; with the stalled one no case waits.
        bool waits_while_moving;
    } cases[] = {
        {"nothing under way", {}, false},
        {"a step", {{}, {true, "正在备份升级前的数据库", 25}}, true},
        {"a restore's copy", {{true, "big.db", 40}, {}}, false},
        {"a restore before its first percent", {{true, "big.db", std::nullopt}, {}}, false},
        {"a restore's safety copy", {{true, "big.db", 100}, {true, "正在保存恢复前数据库的安全副本", 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stop_waits_for_server(c.progress, moving, 10000), c.waits_while_moving);
        EXPECT_FALSE(stop_waits_for_server(c.progress, stalled, 10000));
    }
}

TEST(StartupTimeout, TheTimeOutNamesTheStepTheServerFellSilentIn) {
    const std::string advice = "可用 --startup-timeout <秒> 或环境变量 VANTRI_SHELL_STARTUP_TIMEOUT 调整等待上限。\n\n最后输出：\n";
    // With nothing under way the box goes from the limit straight to the advice, and the server's
    // last output is appended as it is.
    EXPECT_EQ(startup_timeout_text(30000, {}, "tail"), "等待服务端启动超时（30 秒）。\n\n" + advice + "tail");
    EXPECT_EQ(startup_timeout_text(2000, {{}, {true, "正在备份升级前的数据库", 40}}, "启动步骤进度: 40%\n"),
              "等待服务端启动超时（2 秒）。\n\n服务端在“正在备份升级前的数据库”这一步（已完成 40%）已有 2 秒没有任何输出，"
              "可能已停止响应。\n\n" + advice + "启动步骤进度: 40%\n");
    // Without a percent the bracket after the step's name is left out, and an empty tail still
    // leaves the heading above it.
    EXPECT_EQ(startup_timeout_text(5000, {{}, {true, "正在升级数据库结构", std::nullopt}}, ""),
              "等待服务端启动超时（5 秒）。\n\n服务端在“正在升级数据库结构”这一步已有 5 秒没有任何输出，可能已停止响应。\n\n" +
                  advice);
}

TEST(WindowPlacement, WritesBomAndLfAndReadsCrLf) {
    const WindowPlacement p{{-10, 20, 1280, 840}, true};
    // The order is left, top, width, height, then 1 for maximized. The minus sign also ends the
    // \xBF escape; a digit directly after it would be read as part of the escape.
    EXPECT_EQ(format_placement(p), "\xEF\xBB\xBF-10 20 1280 840 1\n");
    const auto back = parse_placement("\xEF\xBB\xBF-10 20 1280 840 1\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect.left, -10);
    EXPECT_EQ(back->rect.height, 840);
    EXPECT_TRUE(back->maximized);
    // Four numbers without the maximized flag, like an empty text, give no placement.
    EXPECT_FALSE(parse_placement("10 10 800 600"));
    EXPECT_FALSE(parse_placement(""));
}

TEST(WindowPlacement, AcceptedOnlyWhenLargeEnoughAndOnAMonitorsWorkArea) {
    // Each monitor gives its whole area first and its work area second; the first monitor's work
    // area ends 40 pixels above its bottom edge.
    const std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
    struct Case {
        Rect rect;
        bool accepted;
    };
    // At left 1750 a window 800 wide has 170 pixels on the first monitor and 630 on the second. At
    // top 950 it reaches only 1040 - 950 = 90 pixels into the first work area, which is too
    // little.
    const Case cases[] = {
        {{10, 10, 1280, 840}, true},
        {{10, 10, 399, 600}, false},   // too narrow
        {{10, 10, 800, 299}, false},   // too low
        {{2000, 10, 800, 600}, true},  // second monitor
        {{-5000, -5000, 800, 600}, false},
        {{1750, 10, 800, 600}, true},    // mostly on the second monitor
        {{100, 950, 800, 600}, false},   // 90 pixels inside the first work area
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accept_placement({c.rect, false}, monitors).has_value(), c.accepted)
            << c.rect.left << "," << c.rect.top << " " << c.rect.width << "x" << c.rect.height;
    }
}

}  // namespace
}  // namespace vantri::shell
