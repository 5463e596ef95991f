/*
 * Writes short texts through write_private_file inside a temporary directory, then compares what
 * stands on disk: the bytes, the permission bits and, for entries that must be left alone, the
 * mode and the inode. The tests move from a free name, over an existing file with wide
 * permissions, to names already held by a link, a fifo or a device. Each test builds its own
 * directory, so they share no state and may run in any order.
 */
#include "platform/owner_only_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <utility>
#include <vector>

using namespace vantri;
using namespace vantri::platform;

namespace {

mode_t mode_of(const std::filesystem::path& p) {
    // Zeroed first because the result of stat is not checked: a path that cannot be read gives
    // mode 0, which fails a comparison with 0600.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(PrivateFile, NewFileIsOwnerOnlyAndHoldsExactlyTheText) {
    test::TempDir dir;
    const auto file = dir / ".secret";
    const auto result = write_private_file(file, "abc");
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.narrow_error);
    EXPECT_EQ(test::read_file(file), "abc");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, ExistingWideFileIsNarrowedAndTruncated) {
    test::TempDir dir;
    const auto file = dir / ".secret";
    // The old text has to be longer than the new one. Without truncation the three bytes of "new"
    // would leave "newuch longer old content" behind.
    test::write_file(file, "a much longer old content");
    ::chmod(file.c_str(), 0666);
    EXPECT_TRUE(write_private_file(file, "new").written);
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, RefusesASymbolicLinkAndAMissingDirectory) {
    test::TempDir dir;
    test::write_file(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(write_private_file(dir / "link", "x").written);
    // A false result alone would not show whether bytes had already gone through the link, so the
    // target is read too.
    EXPECT_EQ(test::read_file(dir / "target"), "keep");
    EXPECT_FALSE(write_private_file(dir / "missing" / "f", "x").written);
}

// What stands in the file's place but is not a regular file of its own is left as it was
// and named, at once: a fifo nobody reads is not waited on, a device keeps its mode, a hard
// link's other name keeps its bytes.
TEST(PrivateFile, WritesOnlyIntoARegularFileOfItsOwn) {
    test::TempDir dir;
    test::write_file(dir / "users.txt", "keep");
    std::filesystem::create_hard_link(dir / "users.txt", dir / "hard");
    std::filesystem::create_symlink(dir / "users.txt", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::vector<std::pair<std::string, std::errc>> stands = {{"hard", std::errc::too_many_links},
                                                             {"link", std::errc::too_many_symbolic_link_levels},
                                                             {"fifo", std::errc::invalid_argument}};
    // Making a device node usually needs privileges. Where mknod is refused, the device case is
    // left out instead of failing the test.
    if (::mknod((dir / "device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
        stands.emplace_back("device", std::errc::invalid_argument);
    }
    for (const auto& [name, why] : stands) {
        SCOPED_TRACE(name);
        struct stat before {};
        // lstat looks at the link itself; stat would follow it and compare users.txt instead.
        ASSERT_EQ(::lstat((dir / name).c_str(), &before), 0);
        const PrivateFileWrite result = write_private_file(dir / name, "x");
        EXPECT_FALSE(result.written);
        EXPECT_TRUE(result.not_own_file);
        EXPECT_EQ(result.error, std::make_error_code(why));
        struct stat after {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // An equal inode shows that the entry was not swapped for a new file of the same mode.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // One read covers two cases, since both "hard" and "link" lead to these bytes.
    EXPECT_EQ(test::read_file(dir / "users.txt"), "keep");
}
