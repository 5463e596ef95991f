/*
 * Takes the single-instance lock on temporary directories and checks who gets it, what the lock
 * file then holds, and how a holder's pid is read back from it. A lock already held makes
 * acquire() return false, while a file that cannot be created throws.
 */
#include "core/app_error.h"
#include "core/instance_lock.h"
#include "platform/text_line_end.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

using vantri::InstanceLock;
using vantri::read_lock_holder;
using vantri::test::read_file;
using vantri::test::TempDir;

// Two locks taken in one process behave like two processes: each opens the file anew.
TEST(InstanceLock, SecondHolderIsRefusedAndSeesTheFirstPid) {
    TempDir dir;
    InstanceLock first;
    ASSERT_TRUE(first.acquire(dir.path()));
    EXPECT_EQ(first.lock_path, dir / "app.lock");
    const std::string pid_line = std::to_string(::getpid()) + std::string(vantri::platform::kTextLineEnd);
    EXPECT_EQ(read_file(dir / "app.lock"), pid_line);

    InstanceLock second;
    EXPECT_FALSE(second.acquire(dir.path()));
    EXPECT_EQ(second.holder_pid, std::to_string(::getpid()));
    // The same directory spelled differently must still meet the same lock.
    EXPECT_FALSE(second.acquire(dir.path() / "." / ""));
    // A refused attempt must leave the holder's pid in place, since the next one reads it from
    // there.
    EXPECT_EQ(read_file(dir / "app.lock"), pid_line);
}

TEST(InstanceLock, ReleasedLockCanBeTakenAndOverwritesTheOldContents) {
    TempDir dir;
    // Longer than the new contents, so a file that was not cut short would show leftovers.
    std::ofstream(dir / "app.lock") << "9999999999\nsecond line\n";
    {
        // Released at the end of this block, when the lock is destroyed.
        InstanceLock first;
        ASSERT_TRUE(first.acquire(dir.path()));
    }
    InstanceLock again;
    ASSERT_TRUE(again.acquire(dir.path()));
    EXPECT_EQ(read_file(dir / "app.lock"), std::to_string(::getpid()) + std::string(vantri::platform::kTextLineEnd));
}

TEST(InstanceLock, MissingDirectoryIsLockFailed) {
    TempDir dir;
    InstanceLock lock;
    try {
        lock.acquire(dir / "missing");
        FAIL() << "expected LOCK_FAILED";
    } catch (const vantri::AppError& e) {
        EXPECT_EQ(e.code, "LOCK_FAILED");
        EXPECT_STREQ(e.what(), "无法创建单实例锁");
    }
}

TEST(ReadLockHolder, TakesTheFirstLineWithoutTrailingCrAndBlanks) {
    TempDir dir;
    const auto file = dir / "app.lock";
    // Only the first line counts: an empty one gives an empty pid even when a number follows.
    const std::pair<std::string, std::string> cases[] = {
        {"1234\r  \n", "1234"}, {"1234\r\n5678\n", "1234"}, {"42", "42"}, {"", ""}, {"\n99\n", ""},
    };
    for (const auto& [text, pid] : cases) {
        // Binary mode, so that the line ends reach the file exactly as written in the cases.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(read_lock_holder(file), pid) << text;
    }
    EXPECT_EQ(read_lock_holder(dir / "missing"), "");
}
