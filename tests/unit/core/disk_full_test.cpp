// A full disk as one error: which system errors mean it, the error and its log line, and
// the log's limit of one line a minute per path.
#include "core/disk_full.h"
#include "core/logger.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

using namespace vantri;
namespace fs = std::filesystem;

// ENOSPC counts under both the generic and the system category, and so does an exhausted quota. An
// error code of zero means success and must not match.
TEST(DiskFull, OnlyErrorsOfNoSpaceMeanAFullDisk) {
    const struct {
        std::error_code error;
        bool full;
    } cases[] = {
        {std::error_code(ENOSPC, std::generic_category()), true},
        {std::error_code(ENOSPC, std::system_category()), true},
        {std::error_code(EDQUOT, std::system_category()), true},
        {std::make_error_code(std::errc::permission_denied), false},
        {std::make_error_code(std::errc::read_only_file_system), false},
        {std::error_code(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_disk_full(c.error), c.full) << c.error.message();
}

TEST(DiskFull, OnlyASystemErrorOfNoSpaceBecomesTheError) {
    const fs::filesystem_error full("copy", "/x/app.db", std::error_code(ENOSPC, std::generic_category()));
    const auto error = disk_full_of(full);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, "DISK_FULL");
    EXPECT_STREQ(error->what(), "磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。");

    EXPECT_FALSE(disk_full_of(fs::filesystem_error("copy", "/x", std::make_error_code(std::errc::permission_denied))));
    // The right words alone are not enough: the decision rests on the error code that the
    // exception carries, and a runtime_error has none.
    EXPECT_FALSE(disk_full_of(std::runtime_error("磁盘空间不足")));
    EXPECT_TRUE(disk_full_of(std::system_error(std::error_code(ENOSPC, std::system_category()), "write")));
}

TEST(DiskFull, TheLogNotesAPathAtMostOnceAMinute) {
    // Far from the real clock, so that lines of other tests never meet these.
    const auto t0 = std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
    // Each path has its own minute, counted from its last noted line. "/note/a" is noted at 0 and
    // again at 60, so 119 is only 59 seconds later and is refused. "/note/b" is noted at 59, so
    // 119 is exactly 60 seconds later and due. The steps build on each other and must stay in this
    // order.
    const struct {
        const char* path;
        int at_seconds;
        bool due;
    } steps[] = {
        {"/note/a", 0, true},   {"/note/a", 59, false}, {"/note/b", 59, true},
        {"/note/a", 60, true},  {"/note/b", 90, false}, {"/note/a", 119, false},
        {"/note/b", 119, true},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(disk_full_note_due(s.path, t0 + std::chrono::seconds(s.at_seconds)), s.due)
            << s.path << " at " << s.at_seconds << " s";
    }
}

TEST(DiskFull, ABurstOfErrorsLeavesOneWarningWithThePathAndTheSpaceLeft) {
    test::TempDir dir;
    init_logger({.dir = dir.path() / "logs"});
    const fs::path file = dir.path() / "app.db";
    // Every call returns the error; only the log line is held back. The path lies in a new
    // temporary directory, so no earlier note can silence the first one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(disk_full_error(file).code, "DISK_FULL");
    // Closed before reading, so that the file holds all that was logged.
    close_logger();

    const std::string log = test::read_file(dir.path() / "logs" / "app.log");
    const std::regex line(R"(\[WARN\] \[tid:\d+\] 磁盘空间不足，写入失败：([^\n]*)（剩余 (\d+) 字节）\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, line)) << log;
    EXPECT_EQ(m[1].str(), file.string());
    EXPECT_GT(std::stoull(m[2].str()), 0u);
    // Searches what follows the first match, where a second warning from the burst would stand.
    EXPECT_EQ(m.suffix().str().find("磁盘空间不足"), std::string::npos) << log;
}
