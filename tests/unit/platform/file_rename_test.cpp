// The rename that never replaces, and the lock's check that a name still means the locked
// file: on POSIX and (under Wine) on Windows.
#include "platform/file_lock.h"
#include "platform/file_rename.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(FileRename, ANoReplaceRenameMovesToAFreeNameAndLeavesATakenOneAlone) {
    TempDir dir;
    write_file(dir / "mine", "my text");
    write_file(dir / "theirs", "their text");
    EXPECT_EQ(platform::rename_no_replace(dir / "mine", dir / "theirs"), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "mine"), "my text");
    EXPECT_EQ(read_file(dir / "theirs"), "their text");

    // Held open and locked by its writer, as a backup is while it gets its name.
    platform::FileLock lock;
    ASSERT_EQ(lock.try_lock(dir / "mine"), platform::FileLock::Result::acquired);
    EXPECT_FALSE(platform::rename_no_replace(dir / "mine", dir / "free"));
    EXPECT_FALSE(fs::exists(dir / "mine"));
    EXPECT_EQ(read_file(dir / "free"), "my text");
    EXPECT_FALSE(lock.still_named(dir / "mine"));
    EXPECT_NE(platform::rename_no_replace(dir / "gone", dir / "other"), std::error_code());
}

// What a file system without renameat2's no-replace flag and without hard links answers.
TEST(FileRename, AFileSystemWithNeitherWayIsToldApartAndNothingChanges) {
    TempDir dir;
    write_file(dir / "mine", "my text");
    platform::refuse_no_replace_renames_for_test(true);
    const std::error_code refused = platform::rename_no_replace(dir / "mine", dir / "free");
    platform::refuse_no_replace_renames_for_test(false);
    EXPECT_EQ(refused, std::errc::operation_not_supported) << refused.message();
    EXPECT_EQ(read_file(dir / "mine"), "my text");
    EXPECT_FALSE(fs::exists(dir / "free"));
}

TEST(FileLock, ANameStillMeansTheLockedFileUntilItIsRemovedOrReplaced) {
    TempDir dir;
    platform::FileLock lock;
    EXPECT_FALSE(lock.still_named(dir / "file")) << "nothing held";
    ASSERT_EQ(lock.try_lock(dir / "file"), platform::FileLock::Result::acquired);
    EXPECT_TRUE(lock.still_named(dir / "file"));
    EXPECT_FALSE(lock.still_named(dir / "other"));
    write_file(dir / "other", "x");
    EXPECT_FALSE(lock.still_named(dir / "other"));
#if !defined(_WIN32)
    // Windows keeps a file removed while open under its name until the last handle closes.
    fs::remove(dir / "file");
    EXPECT_FALSE(lock.still_named(dir / "file"));
    write_file(dir / "file", "a new file under the name");
    EXPECT_FALSE(lock.still_named(dir / "file"));
#endif
}
