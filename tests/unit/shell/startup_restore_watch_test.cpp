/*
 * Feeds the server's start-up output to a watch block by block and compares what it then knows of
 * a restore: whether one runs, the backup's name and the last percent. feed() tells whether that
 * knowledge changed, restore() hands it out, and restore_notice_text() puts it into the window's
 * words. A watch keeps its state and an unended line from one block to the next, so each case
 * starts with a fresh one.
 */
#include <gtest/gtest.h>

#include "startup_restore_watch.h"

namespace vantri::shell {
namespace {

// The server's start-up output in the pieces the pipe may hand over, and what the window
// knows of the restore after all of it.
TEST(StartupRestoreWatch, FollowsTheRestoreLinesWhereverTheOutputIsCut) {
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
        StartupRestoreWatch watch;
        // The blocks of a case go to the same watch in order: "4" and "2%\n" make 42 together,
        // which neither block shows alone.
        for (const auto& block : c.blocks) watch.feed(block);
        EXPECT_EQ(watch.restore(), c.known) << c.what;
    }
}

TEST(StartupRestoreWatch, TellsAChangeOnlyWhenWhatIsKnownChanged) {
    StartupRestoreWatch watch;
    EXPECT_FALSE(watch.feed("数据目录: /d\n"));
    EXPECT_TRUE(watch.feed("网页向导恢复开始: a.db\n"));
    EXPECT_TRUE(watch.feed("网页向导恢复进度: 1%\n"));
    // The percent is the one already known and the second line is none the watch follows, so a
    // whole block of output still counts as no change.
    EXPECT_FALSE(watch.feed("网页向导恢复进度: 1%\n恢复前备份 …\n"));
    EXPECT_TRUE(watch.feed("已按网页向导恢复: a.db\n"));
}

TEST(StartupRestoreWatch, NoticeNamesTheBackupAndHowFarTheCopyIs) {
    EXPECT_EQ(restore_notice_text({true, "big.db", 42}),
              "正在恢复数据库（备份 big.db）：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n已复制 42%\n\n"
              "恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。");
    // With no percent known, a preparing line stands where the copied percent would be.
    EXPECT_NE(restore_notice_text({true, "", std::nullopt}).find("\n\n正在准备…\n\n"), std::string::npos);
    EXPECT_EQ(restore_notice_text({false, "big.db", 100}), "数据库恢复已结束，正在打开页面…");
}

}  // namespace
}  // namespace vantri::shell
