// The instance lock over what a POSIX system lets stand in the lock file's place.
#include "core/instance_lock.h"
#include "platform/text_line_end.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using vantri::InstanceLock;
using vantri::read_lock_holder;
using vantri::test::read_file;
using vantri::test::TempDir;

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
