#include "core/app_error.h"
#include "core/instance_lock.h"
#include "platform/text_line_end.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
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
    EXPECT_FALSE(second.acquire(dir.path() / "." / ""));
    EXPECT_EQ(read_file(dir / "app.lock"), pid_line);
}

TEST(InstanceLock, ReleasedLockCanBeTakenAndOverwritesTheOldContents) {
    TempDir dir;
    std::ofstream(dir / "app.lock") << "9999999999\nsecond line\n";
    {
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
    const std::pair<std::string, std::string> cases[] = {
        {"1234\r  \n", "1234"}, {"1234\r\n5678\n", "1234"}, {"42", "42"}, {"", ""}, {"\n99\n", ""},
    };
    for (const auto& [text, pid] : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(read_lock_holder(file), pid) << text;
    }
    EXPECT_EQ(read_lock_holder(dir / "missing"), "");
}

// What is not a regular file in the lock's place (a fifo, a link to a file outside, a
// dangling link) is set aside, never locked, read or written through, and the lock made
// anew; a fifo's holder reads as unknown at once.
TEST(InstanceLock, WhatIsNotARegularFileInItsPlaceIsSetAsideNeverFollowedNorWaitedOn) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path lock_file = dir / "app.lock";
    const fs::path outside = dir / "outside.txt";
    std::ofstream(outside) << "用户的文件";
    const struct {
        const char* name;
        fs::file_type type;
        void (*make)(const fs::path& lock, const fs::path& outside);
    } kCases[] = {
        {"a fifo", fs::file_type::fifo, [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"a link to a file", fs::file_type::symlink, [](const fs::path& lock, const fs::path& to) { fs::create_symlink(to, lock); }},
        {"a dangling link", fs::file_type::symlink,
         [](const fs::path& lock, const fs::path& to) { fs::create_symlink(to.parent_path() / "missing.txt", lock); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.make(lock_file, outside);
        if (c.type == fs::file_type::fifo) {
            EXPECT_EQ(read_lock_holder(lock_file), "");
        }
        InstanceLock lock;
        ASSERT_TRUE(lock.acquire(dir.path()));
        EXPECT_EQ(fs::symlink_status(lock_file).type(), fs::file_type::regular);
        EXPECT_EQ(read_file(lock_file), std::to_string(::getpid()) + std::string(vantri::platform::kTextLineEnd));
        EXPECT_EQ(read_file(outside), "用户的文件");
        EXPECT_FALSE(fs::exists(dir / "missing.txt"));
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (!entry.path().filename().string().starts_with("app.lock.damaged-")) continue;
            ++aside;
            EXPECT_EQ(entry.symlink_status().type(), c.type);
            fs::remove(entry.path());
        }
        EXPECT_EQ(aside, 1u);
        lock.release();
        fs::remove(lock_file);
    }
}
