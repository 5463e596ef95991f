#include <gtest/gtest.h>

#include "startup_watch.h"

namespace vantri::shell {
namespace {

// The server's start-up output in the pieces the pipe may hand over, and what the window
// knows of the restore after all of it.
TEST(StartupWatch, FollowsTheRestoreLinesWhereverTheOutputIsCut) {
    const struct {
        const char* what;
        std::vector<std::string> blocks;
        StartupRestore known;
    } cases[] = {
        {"no restore", {"数据目录: /d\n服务地址: http://127.0.0.1:5000\n"}, {}},
        {"begun, lines split mid-character",
         {"数据目录: /d\n网页向导恢复开始: big.db\n网页向导恢复进", "度: 7%\r\n网页向导恢复进度: 4", "2%\n"},
         {true, "big.db", 42}},
        {"begun, no progress yet", {"网页向导恢复开始: 备份 1.db\n"}, {true, "备份 1.db", std::nullopt}},
        {"a line not yet ended counts only once ended", {"网页向导恢复开始: a.db\n网页向导恢复进度: 50%"}, {true, "a.db", std::nullopt}},
        {"done", {"网页向导恢复开始: a.db\n网页向导恢复进度: 100%\n已按网页向导恢复: a.db schema=v45\n"}, {false, "a.db", 100}},
        {"failed", {"网页向导恢复开始: a.db\n网页向导恢复失败: 备份文件完整性检查未通过\n"}, {false, "a.db", std::nullopt}},
        {"left for the next start", {"网页向导恢复开始: a.db\n网页向导恢复进度: 3%\n网页向导恢复未执行: 恢复已中断\n"}, {false, "a.db", 3}},
        {"progress that is no percent", {"网页向导恢复开始: a.db\n网页向导恢复进度: 12\n网页向导恢复进度: 101%\n网页向导恢复进度: x%\n"},
         {true, "a.db", std::nullopt}},
        {"the line only inside another", {"日志: 网页向导恢复开始: a.db\n"}, {}},
        {"an overlong line is no begin line", {"网页向导恢复开始: " + std::string(2000, 'x') + "\n"}, {}},
    };
    for (const auto& c : cases) {
        StartupWatch watch;
        for (const auto& block : c.blocks) watch.feed(block);
        EXPECT_EQ(watch.progress().restore, c.known) << c.what;
    }
}

TEST(StartupWatch, TellsAChangeOnlyWhenWhatIsKnownChanged) {
    StartupWatch watch;
    EXPECT_FALSE(watch.feed("数据目录: /d\n"));
    EXPECT_TRUE(watch.feed("网页向导恢复开始: a.db\n"));
    EXPECT_TRUE(watch.feed("网页向导恢复进度: 1%\n"));
    EXPECT_FALSE(watch.feed("网页向导恢复进度: 1%\n恢复前备份 …\n"));
    EXPECT_TRUE(watch.feed("已按网页向导恢复: a.db\n"));
    // A step's line repeated while nothing moved, as the server prints one every few seconds.
    EXPECT_TRUE(watch.feed("启动步骤: 正在升级数据库结构\n"));
    EXPECT_TRUE(watch.feed("启动步骤进度: 0%\n"));
    EXPECT_FALSE(watch.feed("启动步骤进度: 0%\n"));
    EXPECT_TRUE(watch.feed("启动步骤进度: 1%\n"));
}

TEST(StartupWatch, NoticeNamesTheBackupAndHowFarTheCopyIs) {
    EXPECT_EQ(restore_notice_text({true, "big.db", 42}),
              "正在恢复数据库（备份 big.db）：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n已复制 42%\n\n"
              "恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。");
    EXPECT_NE(restore_notice_text({true, "", std::nullopt}).find("\n\n正在准备…\n\n"), std::string::npos);
    EXPECT_EQ(restore_notice_text({false, "big.db", 100}), "数据库恢复已结束，正在打开页面…");
}

// The long steps of a start: each step line replaces the step before it, progress belongs
// to the step under way, and any restore line ends a step (the restore's own copy is no
// step); a step may run inside a restore.
TEST(StartupWatch, FollowsTheStepLinesAndEndsAStepWhereTheNextOrARestoreLineBegins) {
    const struct {
        const char* what;
        std::vector<std::string> blocks;
        StartupProgress known;
    } cases[] = {
        {"a step with rising progress, cut mid-character",
         {"数据目录: /d\n启动步骤: 正在备份升级前的数据库\r\n启动步骤进\xe5", "\xba\xa6: 3%\n启动步骤进度: 3%\n启动步骤进度: 41%\n"},
         {{}, {true, "正在备份升级前的数据库", 41}}},
        {"the next step starts without a percent",
         {"启动步骤: 正在检查数据库结构\n启动步骤进度: 100%\n启动步骤: 正在升级数据库结构\n"},
         {{}, {true, "正在升级数据库结构", std::nullopt}}},
        {"progress before any step or that is no percent",
         {"启动步骤进度: 5%\n启动步骤: 正在升级数据库结构\n启动步骤进度: 101%\n启动步骤进度: 7\n启动步骤进度: -1%\n"},
         {{}, {true, "正在升级数据库结构", std::nullopt}}},
        {"a restore's begin line ends the step",
         {"启动步骤: 正在检查数据库结构\n网页向导恢复开始: a.db\n"}, {{true, "a.db", std::nullopt}, {}}},
        {"a step inside a restore",
         {"网页向导恢复开始: a.db\n网页向导恢复进度: 100%\n启动步骤: 正在保存恢复前数据库的安全副本\n启动步骤进度: 60%\n"},
         {{true, "a.db", 100}, {true, "正在保存恢复前数据库的安全副本", 60}}},
        {"the restore's outcome ends the step inside it",
         {"网页向导恢复开始: a.db\n启动步骤: 正在保存恢复前数据库的安全副本\n已按网页向导恢复: a.db schema=v45\n"},
         {{false, "a.db", std::nullopt}, {}}},
        {"a step after the restore", {"网页向导恢复开始: a.db\n已按网页向导恢复: a.db\n启动步骤: 正在转入恢复前的请求记录\n"},
         {{false, "a.db", std::nullopt}, {true, "正在转入恢复前的请求记录", std::nullopt}}},
        {"the line only inside another", {"日志: 启动步骤: 正在升级数据库结构\n"}, {}},
        {"a line not yet ended", {"启动步骤: 正在升级数据库结构"}, {}},
    };
    for (const auto& c : cases) {
        StartupWatch watch;
        for (const auto& block : c.blocks) watch.feed(block);
        EXPECT_EQ(watch.progress(), c.known) << c.what;
    }
}

// A block moves the start unless it holds only a step's stalled lines: those carry the
// percent the step stopped at but do not start the limit again.
TEST(StartupWatch, TellsABlockOfStalledLinesFromOneThatMoved) {
    const struct {
        const char* what;
        std::vector<std::string> blocks;
        bool moved;
        std::optional<int> percent;
    } cases[] = {
        {"a progress line", {"启动步骤: 正在备份升级前的数据库\n", "启动步骤进度: 25%\n"}, true, 25},
        {"stalled lines", {"启动步骤: 正在备份升级前的数据库\n启动步骤进度: 25%\n", "启动步骤无进展: 25%\r\n启动步骤无进展: 25%\n"}, false, 25},
        {"a stalled line cut in two", {"启动步骤: 正在备份升级前的数据库\n启动步骤无进", "展: 25%\n"}, false, 25},
        {"a stalled line, then a log line", {"启动步骤: 正在备份升级前的数据库\n", "启动步骤无进展: 0%\n日志\n"}, true, 0},
        {"a stalled line, then the start of another", {"启动步骤: 正在备份升级前的数据库\n", "启动步骤无进展: 0%\n访问"}, true, 0},
        {"stalled lines of a restore's copy", {"网页向导恢复开始: a.db\n网页向导恢复进度: 40%\n", "启动步骤无进展: 40%\n"}, false,
         std::nullopt},
        {"a restore's copy repeating its percent", {"网页向导恢复开始: a.db\n", "网页向导恢复进度: 40%\n"}, true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        StartupWatch watch;
        for (const auto& block : c.blocks) watch.feed(block);
        EXPECT_EQ(watch.moved(), c.moved) << c.what;
        EXPECT_EQ(watch.progress().step.percent, c.percent) << c.what;
    }
}

// What the window says in place of the page and when a close is refused: the step's words
// and percent, inside the restore's words while a restore runs.
TEST(StartupWatch, NoticeAndCloseBoxNameTheStepAndHowFarItIs) {
    const StartupStep backup{true, "正在备份升级前的数据库", 42};
    EXPECT_EQ(startup_notice_text({{}, backup}),
              "服务端正在备份升级前的数据库：数据库较大时需要较长时间。\n\n已完成 42%\n\n"
              "完成后页面会自动打开。请勿关闭本窗口或关机，以免中断。");
    EXPECT_NE(startup_notice_text({{}, {true, "正在升级数据库结构", std::nullopt}}).find("\n\n正在准备…\n\n"),
              std::string::npos);
    EXPECT_EQ(startup_notice_text({{true, "big.db", 100}, {true, "正在保存恢复前数据库的安全副本", 7}}),
              "正在恢复数据库（备份 big.db）：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n"
              "正在保存恢复前数据库的安全副本：已完成 7%\n\n恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。");
    EXPECT_EQ(startup_notice_text({{false, "big.db", 100}, {}}), "数据库恢复已结束，正在打开页面…");
    EXPECT_EQ(startup_notice_text({}), "");

    EXPECT_EQ(close_refused_text({{}, backup}),
              "服务端正在备份升级前的数据库，请等这一步完成、页面打开后再关闭本窗口，以免中断。");
    EXPECT_EQ(close_refused_text({{true, "big.db", 100}, backup}), kCloseWhileRestoring);
    EXPECT_FALSE(StartupProgress{}.busy());
    EXPECT_TRUE((StartupProgress{{}, backup}.busy()));
    EXPECT_TRUE((StartupProgress{{true, "a.db", 1}, {}}.busy()));
}

// A close is asked about, not refused, only while the database is untouched: the copy of the
// backup, and the safety copy when the window awaits its server's own end (it goes on into
// the rename under the same step).
TEST(StartupWatch, ACloseIsAskedAboutOnlyWhileTheRestoreLeavesTheDatabaseUntouched) {
    const StartupStep safety{true, "正在保存恢复前数据库的安全副本", 30};
    const StartupStep migration{true, "正在升级数据库结构", 5};
    const struct {
        const char* what;
        StartupProgress progress;
        bool awaited;
        bool asks;
    } cases[] = {
        {"the copy of the backup", {{true, "big.db", 40}, {}}, true, true},
        {"the copy of the backup, the server killed", {{true, "big.db", 40}, {}}, false, true},
        {"the copy before its first percent", {{true, "big.db", std::nullopt}, {}}, false, true},
        {"the safety copy, the server awaited", {{true, "big.db", 100}, safety}, true, true},
        {"the safety copy, the server killed", {{true, "big.db", 100}, safety}, false, false},
        {"another step inside the restore", {{true, "big.db", 100}, migration}, true, false},
        {"the migration after the restore", {{false, "big.db", 100}, migration}, true, false},
        {"a step of a start without a restore", {{}, migration}, true, false},
        {"nothing runs", {}, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_close_asks(c.progress, c.awaited), c.asks) << c.what;

    const std::string stop = "。\n\n要停止服务端并关闭本窗口吗？停止后数据库保持完整，这次恢复留到下次启动时再执行。选“否”继续等待。";
    EXPECT_EQ(restore_close_question({{true, "big.db", 40}, {}}), "服务端正在恢复数据库（备份 big.db），正在复制备份（已完成 40%）" + stop);
    EXPECT_EQ(restore_close_question({{true, "", std::nullopt}, {}}), "服务端正在恢复数据库，正在复制备份" + stop);
    EXPECT_EQ(restore_close_question({{true, "big.db", 100}, safety}),
              "服务端正在恢复数据库（备份 big.db），正在保存恢复前数据库的安全副本（已完成 30%）" + stop);
}

}  // namespace
}  // namespace vantri::shell
